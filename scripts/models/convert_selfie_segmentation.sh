#!/usr/bin/env bash
# Makes resources/models/selfie_segmentation*.onnx from the pinned npm package
# of MediaPipe's selfie-segmentation models (Apache-2.0):
#   1. fetches the tarball with `npm pack` and checks its sha512 integrity;
#   2. converts both TFLite models with tflite_to_onnx.py and checks every
#      tensor of each conversion against a numpy run of the TFLite graph;
#   3. writes the mask that the TFLite model computes for the test portrait,
#      which the C++ tests compare OpenCV's run of the ONNX model with.
# Run it again only to remake the committed files; the build does not need it.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PACKAGE=@mediapipe/selfie_segmentation@0.1.1675465747
INTEGRITY=sha512-IxYxNhwE5VwOm52L1yoFWYLP7q9Pd+NJjzOC5tlepfvEGaY3o9hslhUrx9BgseqdfZtKSDtd/4NfCSMjNzQalA==
source "$ROOT/scripts/models/python_tools.sh"
MODELS="$ROOT/resources/models"
FIXTURES="$ROOT/tests/fixtures/vision"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "$PACKAGE" >/dev/null)
tarball=$(find "$work" -maxdepth 1 -name '*.tgz' | head -n 1)
actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [[ "$actual" != "$INTEGRITY" ]]; then
  echo "Olvo: $PACKAGE does not match its pinned integrity ($actual)" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work"

mkdir -p "$MODELS"
"$PYTHON" "$ROOT/scripts/models/tflite_to_onnx.py" \
  "$work/package/selfie_segmentation.tflite" "$MODELS/selfie_segmentation.onnx" \
  --self-test --picture "$FIXTURES/portrait-128.ppm" \
  --reference "$FIXTURES/portrait-128.ppm" "$FIXTURES/portrait-128-mask.pgm"
"$PYTHON" "$ROOT/scripts/models/tflite_to_onnx.py" \
  "$work/package/selfie_segmentation_landscape.tflite" "$MODELS/selfie_segmentation_landscape.onnx" \
  --self-test
(cd "$MODELS" && sha256sum selfie_segmentation.onnx selfie_segmentation_landscape.onnx)
