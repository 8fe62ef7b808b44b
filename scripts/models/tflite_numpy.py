"""Runs a TFLite graph with numpy, op by op, as TFLite defines the ops.

Activations stay NHWC as in TFLite. This is the reference the converted ONNX
graph is checked against; it shares no code with the converter.
"""

import struct

import numpy as np

FUSED = {0: lambda x: x, 1: lambda x: np.maximum(x, 0), 3: lambda x: np.clip(x, 0, 6)}


def _same_before(in_size, out_size, kernel, stride):
    needed = (out_size - 1) * stride + kernel
    return max(needed - in_size, 0) // 2


def _out_size(in_size, kernel, stride, same):
    return -(-in_size // stride) if same else (in_size - kernel) // stride + 1


def _window_sum(x, kernel_hw, stride_hw, dilation_hw, same, weight_at):
    """Sum over kernel positions of the shifted, strided input times weight_at(ky, kx)."""
    n, h, w, _ = x.shape
    kh, kw = kernel_hw
    sh, sw = stride_hw
    dh, dw = dilation_hw
    eff_h, eff_w = (kh - 1) * dh + 1, (kw - 1) * dw + 1
    oh, ow = _out_size(h, eff_h, sh, same), _out_size(w, eff_w, sw, same)
    top = _same_before(h, oh, eff_h, sh) if same else 0
    left = _same_before(w, ow, eff_w, sw) if same else 0
    bottom = max((oh - 1) * sh + eff_h - h - top, 0)
    right = max((ow - 1) * sw + eff_w - w - left, 0)
    xp = np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)))
    total = None
    for ky in range(kh):
        for kx in range(kw):
            y0, x0 = ky * dh, kx * dw
            patch = xp[:, y0:y0 + (oh - 1) * sh + 1:sh, x0:x0 + (ow - 1) * sw + 1:sw, :]
            term = weight_at(patch, ky, kx)
            total = term if total is None else total + term
    return total


def conv_2d(x, weights, bias, options):
    padding, sw, sh, act = options.int8(0), options.int32(1, 1), options.int32(2, 1), options.int8(3)
    dw, dh = options.int32(4, 1), options.int32(5, 1)
    out = _window_sum(x, weights.shape[1:3], (sh, sw), (dh, dw), padding == 0,
                      lambda patch, ky, kx: patch @ weights[:, ky, kx, :].T)
    return FUSED[act](out + bias)


def depthwise_conv_2d(x, weights, bias, options):
    padding, sw, sh = options.int8(0), options.int32(1, 1), options.int32(2, 1)
    multiplier, act = options.int32(3, 1), options.int8(4)
    dw, dh = options.int32(5, 1), options.int32(6, 1)
    expanded = np.repeat(x, multiplier, axis=3)
    out = _window_sum(expanded, weights.shape[1:3], (sh, sw), (dh, dw), padding == 0,
                      lambda patch, ky, kx: patch * weights[0, ky, kx, :])
    return FUSED[act](out + bias)


def transpose_conv_bias(x, weights, bias, custom_options, out_shape):
    padding, sw, sh = struct.unpack_from("<iii", custom_options)
    n, h, w, _ = x.shape
    o, kh, kw, _ = weights.shape
    full = np.zeros((n, (h - 1) * sh + kh, (w - 1) * sw + kw, o), dtype=x.dtype)
    for ky in range(kh):
        for kx in range(kw):
            full[:, ky:ky + (h - 1) * sh + 1:sh, kx:kx + (w - 1) * sw + 1:sw, :] += x @ weights[:, ky, kx, :].T
    oh, ow = out_shape[1], out_shape[2]
    top = max((h - 1) * sh + kh - oh, 0) // 2 if padding == 1 else 0
    left = max((w - 1) * sw + kw - ow, 0) // 2 if padding == 1 else 0
    return full[:, top:top + oh, left:left + ow, :] + bias


def max_pool_2d(x, options):
    padding, sw, sh = options.int8(0), options.int32(1, 1), options.int32(2, 1)
    fw, fh, act = options.int32(3, 1), options.int32(4, 1), options.int8(5)
    n, h, w, c = x.shape
    same = padding == 0
    oh, ow = _out_size(h, fh, sh, same), _out_size(w, fw, sw, same)
    top = _same_before(h, oh, fh, sh) if same else 0
    left = _same_before(w, ow, fw, sw) if same else 0
    bottom = max((oh - 1) * sh + fh - h - top, 0)
    right = max((ow - 1) * sw + fw - w - left, 0)
    xp = np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)), constant_values=-np.inf)
    out = None
    for ky in range(fh):
        for kx in range(fw):
            patch = xp[:, ky:ky + (oh - 1) * sh + 1:sh, kx:kx + (ow - 1) * sw + 1:sw, :]
            out = patch if out is None else np.maximum(out, patch)
    return FUSED[act](out)


def resize_bilinear(x, size, options):
    align_corners, half_pixel = options.boolean(2), options.boolean(3)
    n, h, w, c = x.shape
    new_h, new_w = int(size[0]), int(size[1])

    def axis(out_size, in_size):
        scale = (in_size - 1) / (out_size - 1) if align_corners and out_size > 1 else in_size / out_size
        pos = np.arange(out_size, dtype=np.float32)
        value = (pos + 0.5) * scale - 0.5 if half_pixel else pos * scale
        lower = np.maximum(np.floor(value), 0).astype(np.int64)
        upper = np.minimum(np.ceil(value), in_size - 1).astype(np.int64)
        return lower, upper, (value - lower).astype(np.float32)

    y0, y1, fy = axis(new_h, h)
    x0, x1, fx = axis(new_w, w)
    fy = fy[None, :, None, None]
    fx = fx[None, None, :, None]
    top = x[:, y0][:, :, x0] * (1 - fx) + x[:, y0][:, :, x1] * fx
    bottom = x[:, y1][:, :, x0] * (1 - fx) + x[:, y1][:, :, x1] * fx
    return top * (1 - fy) + bottom * fy


def run(model, image_nhwc):
    """Every tensor the graph computes for one NHWC float32 input, by tensor index."""
    values = {model.inputs[0]: image_nhwc.astype(np.float32)}

    def get(index):
        if index in values:
            return values[index]
        t = model.tensors[index]
        if t.is_constant:
            return t.data
        raise KeyError(t.name)

    for op in model.operators:
        ins = [get(i) for i in op.inputs if i >= 0]
        o = op.options
        kind = op.kind
        if kind == "DEQUANTIZE":
            out = ins[0].astype(np.float32)
        elif kind == "CONV_2D":
            out = conv_2d(ins[0], ins[1], ins[2], o)
        elif kind == "DEPTHWISE_CONV_2D":
            out = depthwise_conv_2d(ins[0], ins[1], ins[2], o)
        elif kind == "CUSTOM":
            out = transpose_conv_bias(ins[0], ins[1], ins[2], op.custom_options,
                                      model.tensors[op.outputs[0]].shape)
        elif kind == "RELU":
            out = np.maximum(ins[0], 0)
        elif kind == "RELU6":
            out = np.clip(ins[0], 0, 6)
        elif kind == "HARD_SWISH":
            out = ins[0] * np.clip(ins[0] + 3, 0, 6) / 6
        elif kind == "LOGISTIC":
            out = 0.5 * (1 + np.tanh(ins[0] / 2))
        elif kind in ("ADD", "MUL"):
            combined = ins[0] + ins[1] if kind == "ADD" else ins[0] * ins[1]
            out = FUSED[o.int8(0) if o is not None else 0](combined)
        elif kind == "AVERAGE_POOL_2D":
            out = FUSED[o.int8(5)](ins[0].mean(axis=(1, 2), keepdims=True))
        elif kind == "MEAN":
            out = ins[0].mean(axis=tuple(int(a) for a in np.atleast_1d(ins[1])), keepdims=True)
        elif kind == "MAX_POOL_2D":
            out = max_pool_2d(ins[0], o)
        elif kind == "PAD":
            out = np.pad(ins[0], np.asarray(ins[1], dtype=np.int64))
        elif kind == "PRELU":
            out = np.where(ins[0] >= 0, ins[0], ins[0] * ins[1])
        elif kind == "RESHAPE":
            out = ins[0].reshape(model.tensors[op.outputs[0]].shape)
        elif kind == "CONCATENATION":
            out = FUSED[o.int8(1)](np.concatenate(ins, axis=o.int32(0)))
        elif kind == "RESIZE_BILINEAR":
            out = resize_bilinear(ins[0], ins[1], o)
        else:
            raise NotImplementedError(kind)
        values[op.outputs[0]] = out.astype(np.float32)
    return values
