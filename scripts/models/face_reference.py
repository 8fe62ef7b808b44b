#!/usr/bin/python3
"""Reference outputs of the face models for the C++ tests, computed with the
numpy run of the original TFLite graphs (tflite_numpy.py).

  face_reference.py detect MODEL.tflite PICTURE.ppm OUT.txt
      The faces the detector finds in a picture of its input size (or an
      integer fraction of it, enlarged by repeating pixels): one line per
      face, "score x y w h" and six key points "kx ky", all as fractions of
      the picture, best first.
  face_reference.py mesh MODEL.tflite PICTURE.ppm OUT.txt
      The mesh of a 192 × 192 face crop: the first line holds the
      face-presence logit, then one line "x y z" per point in crop pixels.

The anchors, box decoding and weighted non-maximum suppression are written
here from the models' published layout, apart from the C++ code they check.
"""

import sys

import numpy as np

import self_test
import tflite_numpy
from tflite_reader import TfliteModel

SCORE_THRESHOLD = 0.5
OVERLAP_THRESHOLD = 0.3
# Anchor layout per input size: (stride, anchors per cell) of each grid.
ANCHOR_GRIDS = {128: [(8, 2), (16, 6)], 192: [(4, 1)]}


def anchors(size):
    centres = []
    for stride, per_cell in ANCHOR_GRIDS[size]:
        cells = size // stride
        for y in range(cells):
            for x in range(cells):
                centres.extend([((x + 0.5) / cells, (y + 0.5) / cells)] * per_cell)
    return np.array(centres, dtype=np.float64)


def overlap(a, b):
    ax0, ay0, ax1, ay1 = a[0] - a[2] / 2, a[1] - a[3] / 2, a[0] + a[2] / 2, a[1] + a[3] / 2
    bx0, by0, bx1, by1 = b[0] - b[2] / 2, b[1] - b[3] / 2, b[0] + b[2] / 2, b[1] + b[3] / 2
    w, h = max(0.0, min(ax1, bx1) - max(ax0, bx0)), max(0.0, min(ay1, by1) - max(ay0, by0))
    inter = w * h
    union = a[2] * a[3] + b[2] * b[3] - inter
    return inter / union if union > 0 else 0.0


def detect(model, rgb):
    _, height, width, _ = model.tensors[model.inputs[0]].shape
    image = self_test.model_input(rgb, height, width) * 2 - 1
    values = tflite_numpy.run(model, image)
    regressors = values[model.outputs[0]][0].astype(np.float64)
    logits = values[model.outputs[1]][0, :, 0].astype(np.float64)
    scores = 1 / (1 + np.exp(-np.clip(logits, -100, 100)))
    centres = anchors(width)
    decoded = regressors / width
    decoded[:, 0::2] += centres[:, 0:1]
    decoded[:, 1::2] += centres[:, 1:2]
    decoded[:, 2:4] -= centres  # width and height are not relative to the anchor
    order = [i for i in np.argsort(-scores, kind="stable") if scores[i] >= SCORE_THRESHOLD]
    faces = []
    while order:
        best = order[0]
        group = [i for i in order if overlap(decoded[best], decoded[i]) > OVERLAP_THRESHOLD]
        order = [i for i in order if i not in group]
        weights = scores[group]
        merged = (decoded[group] * weights[:, None]).sum(axis=0) / weights.sum()
        faces.append((scores[best], merged))
    return faces


def main(argv):
    mode, model_path, picture, out = argv
    model = TfliteModel.load(model_path)
    rgb = self_test.read_ppm(picture)
    with open(out, "w") as f:
        if mode == "detect":
            for score, values in detect(model, rgb):
                f.write(" ".join(f"{v:.6f}" for v in [score, *values]) + "\n")
        elif mode == "mesh":
            values = tflite_numpy.run(model, self_test.model_input(rgb, 192, 192))
            points = values[model.outputs[0]].reshape(-1, 3)
            f.write(f"{float(values[model.outputs[1]].reshape(-1)[0]):.6f}\n")
            for p in points:
                f.write(f"{p[0]:.4f} {p[1]:.4f} {p[2]:.4f}\n")
        else:
            raise SystemExit(f"face_reference: unknown mode {mode}")
    print(f"reference: wrote {out}")


if __name__ == "__main__":
    main(sys.argv[1:])
