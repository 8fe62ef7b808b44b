"""Evaluates the ONNX graphs the converter writes, with numpy and NCHW tensors.

Only the ops the converter emits are known: Conv (with groups), ConvTranspose,
Relu, PRelu, Clip, HardSwish, Sigmoid, Add, Mul, GlobalAveragePool, MaxPool,
Pad (constant), Transpose, Reshape, Concat and Resize (linear). The implementations follow the ONNX operator definitions, written
independently of the TFLite reference so that a layout slip in the converter
shows as a difference.
"""

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view
from onnx import helper, numpy_helper


def _conv(x, w, b, attrs):
    """Conv by im2col over sliding windows, per group."""
    sh, sw = attrs.get("strides", [1, 1])
    dh, dw = attrs.get("dilations", [1, 1])
    top, left, bottom, right = attrs.get("pads", [0, 0, 0, 0])
    group = attrs.get("group", 1)
    x = np.pad(x, ((0, 0), (0, 0), (top, bottom), (left, right)))
    out_c, in_per_group, kh, kw = w.shape
    span_h, span_w = (kh - 1) * dh + 1, (kw - 1) * dw + 1
    windows = sliding_window_view(x, (span_h, span_w), axis=(2, 3))[:, :, ::sh, ::sw, ::dh, ::dw]
    # windows: N, C, OH, OW, kH, kW
    outs = []
    per_group_out = out_c // group
    for g in range(group):
        xs = windows[:, g * in_per_group:(g + 1) * in_per_group]
        ws = w[g * per_group_out:(g + 1) * per_group_out]
        outs.append(np.einsum("ncyxij,ocij->noyx", xs, ws, optimize=True))
    out = np.concatenate(outs, axis=1)
    if b is not None:
        out = out + b.reshape(1, -1, 1, 1)
    return out


def _conv_transpose(x, w, b, attrs):
    """ConvTranspose as a convolution of the zero-stuffed input with the flipped kernel."""
    sh, sw = attrs.get("strides", [1, 1])
    top, left, bottom, right = attrs.get("pads", [0, 0, 0, 0])
    n, c, h, wd = x.shape
    _, out_c, kh, kw = w.shape
    stuffed = np.zeros((n, c, (h - 1) * sh + 1, (wd - 1) * sw + 1), dtype=x.dtype)
    stuffed[:, :, ::sh, ::sw] = x
    flipped = w[:, :, ::-1, ::-1].transpose(1, 0, 2, 3)  # out_c, in_c, kH, kW
    full = _conv(stuffed, np.ascontiguousarray(flipped), None,
                 {"pads": [kh - 1, kw - 1, kh - 1, kw - 1]})
    out = full[:, :, top:full.shape[2] - bottom, left:full.shape[3] - right]
    return out + b.reshape(1, -1, 1, 1)


def _max_pool(x, attrs):
    kh, kw = attrs["kernel_shape"]
    sh, sw = attrs.get("strides", [1, 1])
    top, left, bottom, right = attrs.get("pads", [0, 0, 0, 0])
    x = np.pad(x, ((0, 0), (0, 0), (top, bottom), (left, right)), constant_values=-np.inf)
    windows = sliding_window_view(x, (kh, kw), axis=(2, 3))[:, :, ::sh, ::sw]
    return windows.max(axis=(4, 5))


def _resize_linear(x, scales, attrs):
    mode = attrs.get("coordinate_transformation_mode", b"half_pixel")
    mode = mode.decode() if isinstance(mode, bytes) else mode
    out = x
    for axis in (2, 3):
        in_size = x.shape[axis]
        out_size = int(np.floor(in_size * scales[axis]))
        pos = np.arange(out_size, dtype=np.float64)
        if mode == "half_pixel":
            src = (pos + 0.5) / scales[axis] - 0.5
        elif mode == "align_corners":
            src = pos * (in_size - 1) / max(out_size - 1, 1)
        else:
            src = pos / scales[axis]
        src = np.clip(src, 0, in_size - 1)
        i0 = np.floor(src).astype(np.int64)
        i1 = np.minimum(i0 + 1, in_size - 1)
        frac = (src - i0).astype(np.float32)
        shape = [1, 1, 1, 1]
        shape[axis] = out_size
        frac = frac.reshape(shape)
        out = np.take(out, i0, axis=axis) * (1 - frac) + np.take(out, i1, axis=axis) * frac
    return out


def run(model, image_nchw):
    """Every value of the graph for one NCHW float32 input, by name."""
    values = {init.name: numpy_helper.to_array(init) for init in model.graph.initializer}
    values[model.graph.input[0].name] = image_nchw.astype(np.float32)
    for node in model.graph.node:
        attrs = {a.name: helper.get_attribute_value(a) for a in node.attribute}
        ins = [values[name] if name else None for name in node.input]
        op = node.op_type
        if op == "Conv":
            out = _conv(ins[0], ins[1], ins[2] if len(ins) > 2 else None, attrs)
        elif op == "ConvTranspose":
            out = _conv_transpose(ins[0], ins[1], ins[2], attrs)
        elif op == "MaxPool":
            out = _max_pool(ins[0], attrs)
        elif op == "Pad" and attrs.get("mode", b"constant") in (b"constant", "constant"):
            pads = ins[1].astype(np.int64)
            half = len(pads) // 2
            out = np.pad(ins[0], list(zip(pads[:half], pads[half:])))
        elif op == "PRelu":
            out = np.where(ins[0] < 0, ins[0] * ins[1], ins[0])
        elif op == "Transpose":
            out = ins[0].transpose(attrs["perm"])
        elif op == "Reshape":
            out = ins[0].reshape([int(d) for d in ins[1]])
        elif op == "Concat":
            out = np.concatenate(ins, axis=attrs["axis"])
        elif op == "Relu":
            out = np.maximum(ins[0], 0)
        elif op == "Clip":
            out = np.minimum(np.maximum(ins[0], ins[1]), ins[2])
        elif op == "HardSwish":
            out = ins[0] * np.maximum(0, np.minimum(1, ins[0] / 6 + 0.5))
        elif op == "Sigmoid":
            out = np.exp(-np.logaddexp(0, -ins[0]))
        elif op == "Add":
            out = ins[0] + ins[1]
        elif op == "Mul":
            out = ins[0] * ins[1]
        elif op == "GlobalAveragePool":
            out = ins[0].mean(axis=(2, 3), keepdims=True)
        elif op == "Resize" and attrs.get("mode") in (b"linear", "linear"):
            out = _resize_linear(ins[0], ins[2], attrs)
        else:
            raise NotImplementedError(op)
        values[node.output[0]] = out.astype(np.float32)
    return values
