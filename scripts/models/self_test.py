"""Checks a converted model against its TFLite original, both run with numpy,
and writes reference masks for the C++ tests."""

import numpy as np

import onnx_numpy
import tflite_numpy

TOLERANCE = 1e-4


def _test_inputs(height, width, pictures):
    """NHWC pictures in 0...1: noise, coarse noise, a smooth picture with a
    disc, and the given PPM pictures enlarged to the model size."""
    rng = np.random.default_rng(20240611)
    yield "noise", rng.random((1, height, width, 3), dtype=np.float32)
    yield "coarse noise", np.repeat(np.repeat(rng.random((1, height // 8, width // 8, 3), dtype=np.float32),
                                              8, axis=1), 8, axis=2)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    disc = ((x - width / 2) ** 2 + (y - height / 2) ** 2 < (min(height, width) / 3) ** 2).astype(np.float32)
    smooth = np.stack([x / width, y / height, 0.3 + 0.5 * disc], axis=-1)[np.newaxis]
    yield "disc", smooth.astype(np.float32)
    for path in pictures:
        yield path, model_input(read_ppm(path), height, width)


def _relative_difference(expected, actual):
    scale = max(1.0, float(np.abs(expected).max()))
    return float(np.abs(actual - expected).max()) / scale


def run(tflite_model, onnx_model, names, pictures=()):
    """Compares every tensor the two graphs compute, on each test input.

    Intermediate tensors are compared too, since the output's sigmoid hides
    errors where it saturates. Prints the worst difference per input (relative
    to the tensor's magnitude when that exceeds 1); 0 when all are within
    TOLERANCE.
    """
    _, height, width, _ = tflite_model.tensors[tflite_model.inputs[0]].shape
    failed = False
    for label, image in _test_inputs(height, width, pictures):
        expected = tflite_numpy.run(tflite_model, image)
        actual = onnx_numpy.run(onnx_model, image.transpose(0, 3, 1, 2))
        worst, worst_name = 0.0, None
        for index, name in names.items():
            reference = expected[index]
            value = actual[name]
            if reference.ndim == 4:
                reference = reference.transpose(0, 3, 1, 2)
            if value.shape != reference.shape:
                print(f"self-test {label}: {name} has shape {value.shape}, expected {reference.shape}")
                failed = True
                continue
            diff = _relative_difference(reference, value)
            if not diff <= worst:
                worst, worst_name = diff, name
        outputs = "; ".join(f"{tflite_model.tensors[o].name} mean {float(expected[o].mean()):.3f}, "
                            f"range {float(expected[o].min()):.3f}...{float(expected[o].max()):.3f}"
                            for o in tflite_model.outputs)
        print(f"self-test {label}: worst difference {worst:.2e} at {worst_name}; {outputs}")
        failed = failed or not worst <= TOLERANCE
    print("self-test: " + ("FAILED" if failed else "passed"))
    return 1 if failed else 0


def read_ppm(path):
    """A binary PPM (P6, 8-bit) as an H×W×3 uint8 RGB array."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data[pos + 1:pos + 1 + width * height * 3], dtype=np.uint8)
    return pixels.reshape(height, width, 3)


def model_input(rgb, height, width):
    """An 8-bit RGB picture as the model's NHWC input in 0...1.

    The picture must be the model's input size or an integer fraction of it
    (the same on both sides); it is enlarged by repeating pixels.
    """
    factor = height // rgb.shape[0]
    if factor < 1 or rgb.shape[0] * factor != height or rgb.shape[1] * factor != width:
        raise ValueError(f"a {rgb.shape[1]}×{rgb.shape[0]} picture does not divide {width}×{height}")
    rgb = np.repeat(np.repeat(rgb, factor, axis=0), factor, axis=1)
    return (rgb.astype(np.float32) / 255)[np.newaxis]


def write_reference(tflite_model, ppm_path, pgm_path):
    """Runs the TFLite model on a PPM picture (see model_input; the C++ test
    enlarges it the same way) and writes the mask as an 8-bit PGM."""
    _, height, width, _ = tflite_model.tensors[tflite_model.inputs[0]].shape
    image = model_input(read_ppm(ppm_path), height, width)
    mask = tflite_numpy.run(tflite_model, image)[tflite_model.outputs[0]][0, :, :, 0]
    pixels = np.clip(np.rint(mask * 255), 0, 255).astype(np.uint8)
    with open(pgm_path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        f.write(pixels.tobytes())
    print(f"reference: wrote {pgm_path}, mean {mask.mean():.3f}")
