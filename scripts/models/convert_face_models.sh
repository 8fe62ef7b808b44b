#!/usr/bin/env bash
# Makes resources/models/face_detection_{short,full}_range.onnx and
# face_landmark.onnx from the pinned npm packages of MediaPipe's face models
# (Apache-2.0):
#   1. fetches both tarballs with `npm pack` and checks their sha512 integrity;
#   2. takes face_landmark.tflite out of the face-mesh package's packed
#      assets (at the offsets its loader script lists, checked here by size
#      and by the TFLite identifier);
#   3. converts the three models with tflite_to_onnx.py and checks every
#      tensor of each conversion against a numpy run of the TFLite graph;
#   4. writes what the TFLite models compute for the test pictures (faces
#      found in portrait-128.ppm and face-192.ppm, the mesh of face-192.ppm),
#      which the C++ tests compare OpenCV's runs of the ONNX models with.
# Run it again only to remake the committed files; the build does not need it.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DETECTION_PACKAGE=@mediapipe/face_detection@0.4.1657300184
DETECTION_INTEGRITY=sha512-k5aYtTf7av7GwD3C9T4LJB/okHK/uJwFQSOmJ9OHZMlwg7SdYVMolRgDlA962OU7fIBKsrOA7f7BzD2gpzcAKw==
MESH_PACKAGE=@mediapipe/face_mesh@0.4.1657299874
MESH_INTEGRITY=sha512-Jdza+77HjDH4SQ6/DAYmnKUYdh2fU1GbhuGqXZbkK5rnJKpZLZe5KQeJmwUq9dmkYkCPSq4oe9vmcuveRPpwag==
# face_landmark.tflite inside face_mesh_solution_packed_assets.data.
LANDMARK_START=2495952
LANDMARK_END=3737848
source "$ROOT/scripts/models/python_tools.sh"
MODELS="$ROOT/resources/models"
FIXTURES="$ROOT/tests/fixtures/vision"
TOOLS="$ROOT/scripts/models"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fetch() { # package integrity folder
  mkdir -p "$work/$3"
  (cd "$work/$3" && npm pack --silent "$1" >/dev/null)
  local tarball actual
  tarball=$(find "$work/$3" -maxdepth 1 -name '*.tgz' | head -n 1)
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [[ "$actual" != "$2" ]]; then
    echo "Olvo: $1 does not match its pinned integrity ($actual)" >&2
    exit 1
  fi
  tar -xzf "$tarball" -C "$work/$3"
}
fetch "$DETECTION_PACKAGE" "$DETECTION_INTEGRITY" detection
fetch "$MESH_PACKAGE" "$MESH_INTEGRITY" mesh

landmark="$work/face_landmark.tflite"
dd if="$work/mesh/package/face_mesh_solution_packed_assets.data" of="$landmark" \
   bs=4096 iflag=skip_bytes,count_bytes skip=$LANDMARK_START count=$((LANDMARK_END - LANDMARK_START)) status=none
if [[ $(stat -c %s "$landmark") -ne $((LANDMARK_END - LANDMARK_START)) \
      || $(dd if="$landmark" bs=1 skip=4 count=4 status=none) != TFL3 ]]; then
  echo "Olvo: face_landmark.tflite is not where the packed assets should hold it" >&2
  exit 1
fi

mkdir -p "$MODELS"
for range in short full; do
  "$PYTHON" "$TOOLS/tflite_to_onnx.py" \
    "$work/detection/package/face_detection_${range}_range.tflite" "$MODELS/face_detection_${range}_range.onnx" \
    --outputs regressors scores --self-test
done
"$PYTHON" "$TOOLS/tflite_to_onnx.py" "$landmark" "$MODELS/face_landmark.onnx" \
  --outputs landmarks presence --self-test --picture "$FIXTURES/face-192.ppm"

"$PYTHON" "$TOOLS/face_reference.py" detect "$work/detection/package/face_detection_short_range.tflite" \
  "$FIXTURES/portrait-128.ppm" "$FIXTURES/portrait-128-faces.txt"
"$PYTHON" "$TOOLS/face_reference.py" detect "$work/detection/package/face_detection_full_range.tflite" \
  "$FIXTURES/face-192.ppm" "$FIXTURES/face-192-faces-full-range.txt"
"$PYTHON" "$TOOLS/face_reference.py" mesh "$landmark" "$FIXTURES/face-192.ppm" "$FIXTURES/face-192-mesh.txt"
(cd "$MODELS" && sha256sum face_detection_short_range.onnx face_detection_full_range.onnx face_landmark.onnx)
