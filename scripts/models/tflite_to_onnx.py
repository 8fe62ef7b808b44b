#!/usr/bin/python3
"""Converts a TFLite image model (float weights, NHWC) into an ONNX model (NCHW)
that OpenCV's DNN module (4.6) runs.

Usage: tflite_to_onnx.py MODEL.tflite OUT.onnx [--outputs NAME...] [--self-test]

The converter knows the ops of the person-segmentation and face models:
CONV_2D, DEPTHWISE_CONV_2D, RELU, RELU6, PRELU, HARD_SWISH, ADD, MUL,
LOGISTIC, AVERAGE_POOL_2D and MEAN over the whole picture, MAX_POOL_2D, PAD,
RESIZE_BILINEAR, RESHAPE of a picture into rows, CONCATENATION, DEQUANTIZE of
constant float16 weights (folded into float32 initializers) and the custom
transposed convolution "Convolution2DTransposeBias". Anything else stops the
conversion with a message naming the op.

The graph's outputs are named by --outputs, in the TFLite model's order
("mask" for a model with one output when none are given).

Activations are NHWC in TFLite and NCHW in the ONNX model; weights are
transposed accordingly. TFLite's SAME padding puts the odd pixel at the end,
which the explicit ONNX pads reproduce.

--self-test runs the TFLite graph with a numpy implementation of the TFLite
ops and the written ONNX graph with a numpy implementation of the ONNX ops on
the same inputs, and fails when they differ.
"""

import argparse
import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from tflite_reader import ACTIVATIONS, PADDING_SAME, PADDING_VALID, TfliteModel

OPSET = 14  # HardSwish needs 14
TRANSPOSE_CONV_CUSTOM_CODE = "Convolution2DTransposeBias"
# TfLitePadding of the custom op's options (a packed C struct of three int32).
CUSTOM_PADDING = {1: PADDING_SAME, 2: PADDING_VALID}


class ConversionError(Exception):
    pass


def same_padding(in_size, kernel, stride, dilation=1):
    """(before, after) of TFLite's SAME padding for a forward convolution."""
    effective = (kernel - 1) * dilation + 1
    out = (in_size + stride - 1) // stride
    total = max((out - 1) * stride + effective - in_size, 0)
    return total // 2, total - total // 2


def conv_pads(padding, in_hw, kernel_hw, strides, dilations):
    if padding == PADDING_VALID:
        return [0, 0, 0, 0]
    (top, bottom), (left, right) = (same_padding(in_hw[i], kernel_hw[i], strides[i], dilations[i])
                                    for i in range(2))
    return [top, left, bottom, right]


def transpose_conv_pads(padding, in_hw, out_hw, kernel_hw, strides):
    """Pads (crop) of a transposed convolution from in_hw to out_hw.

    TFLite derives them as for the forward convolution from out_hw to in_hw:
    total = (in - 1) * stride + kernel - out, the smaller half cropped first.
    """
    if padding == PADDING_VALID:
        totals = [0, 0]
    else:
        totals = [max((in_hw[i] - 1) * strides[i] + kernel_hw[i] - out_hw[i], 0) for i in range(2)]
    return [totals[0] // 2, totals[1] // 2, totals[0] - totals[0] // 2, totals[1] - totals[1] // 2]


class Converter:
    def __init__(self, model):
        self.model = model
        self.nodes = []
        self.initializers = []
        self.constants = {}  # tensor index -> float32/int32 numpy array (NHWC layout)
        self.names = {}      # tensor index -> ONNX value name of a computed tensor
        self.used_names = set()

    # --- helpers -----------------------------------------------------------

    def tensor(self, index):
        return self.model.tensors[index]

    def unique(self, base):
        name = "".join(c if c.isalnum() or c in "_./" else "_" for c in base) or "v"
        candidate, n = name, 1
        while candidate in self.used_names:
            n += 1
            candidate = f"{name}_{n}"
        self.used_names.add(candidate)
        return candidate

    def constant(self, index):
        if index in self.constants:
            return self.constants[index]
        t = self.tensor(index)
        if not t.is_constant:
            raise ConversionError(f"tensor {t.name} must be constant here")
        data = t.data.astype(np.float32) if t.data.dtype == np.float16 else t.data
        self.constants[index] = data
        return data

    def is_constant(self, index):
        return index in self.constants or self.tensor(index).is_constant

    def initializer(self, base, array):
        name = self.unique(base)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def value(self, index):
        if index not in self.names:
            raise ConversionError(f"tensor {self.tensor(index).name} is used before it is computed")
        return self.names[index]

    def node(self, op_type, inputs, base, **attrs):
        out = self.unique(base)
        self.nodes.append(helper.make_node(op_type, inputs, [out], name=out, **attrs))
        return out

    def finish(self, op, value, activation_code=0):
        """Applies a fused activation and binds the op's output tensor."""
        if activation_code not in ACTIVATIONS:
            raise ConversionError(f"operator {op.index} ({op.kind}): fused activation {activation_code}")
        activation = ACTIVATIONS[activation_code]
        name = self.tensor(op.outputs[0]).name
        if activation == "RELU":
            value = self.node("Relu", [value], name + "/relu")
        elif activation == "RELU6":
            value = self.node("Clip", [value, self.initializer(name + "/min", np.float32(0)),
                                       self.initializer(name + "/max", np.float32(6))], name + "/relu6")
        self.names[op.outputs[0]] = value

    def nchw_constant(self, index, rank):
        """A constant operand of an element-wise op, laid out to broadcast in NCHW."""
        data = self.constant(index).astype(np.float32)
        if data.ndim == 4:
            data = data.transpose(0, 3, 1, 2)
        elif data.ndim == 1 and rank == 4 and data.size > 1:
            data = data.reshape(1, -1, 1, 1)
        elif data.ndim > 1:
            raise ConversionError(f"constant {self.tensor(index).name}: shape {list(data.shape)}")
        return self.initializer(self.tensor(index).name, data)

    # --- ops -----------------------------------------------------------------

    def convert(self, output_names):
        for op in self.model.operators:
            handler = getattr(self, "op_" + op.kind.lower(), None)
            if op.kind == "CUSTOM":
                if op.custom_code != TRANSPOSE_CONV_CUSTOM_CODE:
                    raise ConversionError(f"operator {op.index}: custom op {op.custom_code!r} is not supported")
                handler = self.op_transpose_conv_bias
            if handler is None:
                raise ConversionError(f"operator {op.index}: {op.kind} is not supported")
            handler(op)
        return self.build(output_names)

    def op_dequantize(self, op):
        source = self.tensor(op.inputs[0])
        if not source.is_constant or source.dtype != np.float16:
            raise ConversionError(f"operator {op.index}: only DEQUANTIZE of constant float16 data is supported")
        self.constants[op.outputs[0]] = source.data.astype(np.float32)

    def op_conv_2d(self, op):
        o = op.options
        padding, stride_w, stride_h, activation = o.int8(0), o.int32(1, 1), o.int32(2, 1), o.int8(3)
        dilation_w, dilation_h = o.int32(4, 1), o.int32(5, 1)
        weights = self.constant(op.inputs[1])  # O, kH, kW, I
        x_shape = self.tensor(op.inputs[0]).shape
        inputs = [self.value(op.inputs[0]),
                  self.initializer(self.tensor(op.inputs[1]).name, weights.transpose(0, 3, 1, 2))]
        if len(op.inputs) > 2 and op.inputs[2] >= 0:
            inputs.append(self.initializer(self.tensor(op.inputs[2]).name, self.constant(op.inputs[2])))
        kernel = [weights.shape[1], weights.shape[2]]
        out = self.node("Conv", inputs, self.tensor(op.outputs[0]).name,
                        kernel_shape=kernel, strides=[stride_h, stride_w],
                        dilations=[dilation_h, dilation_w],
                        pads=conv_pads(padding, x_shape[1:3], kernel, [stride_h, stride_w],
                                       [dilation_h, dilation_w]))
        self.finish(op, out, activation)

    def op_depthwise_conv_2d(self, op):
        o = op.options
        padding, stride_w, stride_h = o.int8(0), o.int32(1, 1), o.int32(2, 1)
        activation, dilation_w, dilation_h = o.int8(4), o.int32(5, 1), o.int32(6, 1)
        weights = self.constant(op.inputs[1])  # 1, kH, kW, C * multiplier
        x_shape = self.tensor(op.inputs[0]).shape
        channels = x_shape[3]
        kernel = [weights.shape[1], weights.shape[2]]
        onnx_weights = weights[0].transpose(2, 0, 1)[:, np.newaxis, :, :]  # C*M, 1, kH, kW
        inputs = [self.value(op.inputs[0]), self.initializer(self.tensor(op.inputs[1]).name, onnx_weights)]
        if len(op.inputs) > 2 and op.inputs[2] >= 0:
            inputs.append(self.initializer(self.tensor(op.inputs[2]).name, self.constant(op.inputs[2])))
        out = self.node("Conv", inputs, self.tensor(op.outputs[0]).name,
                        kernel_shape=kernel, strides=[stride_h, stride_w],
                        dilations=[dilation_h, dilation_w], group=channels,
                        pads=conv_pads(padding, x_shape[1:3], kernel, [stride_h, stride_w],
                                       [dilation_h, dilation_w]))
        self.finish(op, out, activation)

    def op_transpose_conv_bias(self, op):
        if len(op.custom_options) < 12:
            raise ConversionError(f"operator {op.index}: transposed convolution options too short")
        padding_code, stride_w, stride_h = struct.unpack_from("<iii", op.custom_options)
        if padding_code not in CUSTOM_PADDING:
            raise ConversionError(f"operator {op.index}: transposed convolution padding {padding_code}")
        weights = self.constant(op.inputs[1])  # O, kH, kW, I
        bias = self.constant(op.inputs[2])
        kernel = [weights.shape[1], weights.shape[2]]
        in_hw = self.tensor(op.inputs[0]).shape[1:3]
        out_hw = self.tensor(op.outputs[0]).shape[1:3]
        out = self.node("ConvTranspose",
                        [self.value(op.inputs[0]),
                         self.initializer(self.tensor(op.inputs[1]).name, weights.transpose(3, 0, 1, 2)),
                         self.initializer(self.tensor(op.inputs[2]).name, bias)],
                        self.tensor(op.outputs[0]).name,
                        kernel_shape=kernel, strides=[stride_h, stride_w],
                        pads=transpose_conv_pads(CUSTOM_PADDING[padding_code], in_hw, out_hw, kernel,
                                                 [stride_h, stride_w]))
        self.finish(op, out)

    def unary(self, op, op_type):
        self.finish(op, self.node(op_type, [self.value(op.inputs[0])], self.tensor(op.outputs[0]).name))

    def op_relu(self, op):
        self.unary(op, "Relu")

    def op_relu6(self, op):
        self.finish(op, self.value(op.inputs[0]), 3)

    def op_hard_swish(self, op):
        self.unary(op, "HardSwish")

    def op_logistic(self, op):
        self.unary(op, "Sigmoid")

    def elementwise(self, op, op_type):
        rank = len(self.tensor(op.outputs[0]).shape)
        operands = [self.nchw_constant(i, rank) if self.is_constant(i) else self.value(i) for i in op.inputs]
        out = self.node(op_type, operands, self.tensor(op.outputs[0]).name)
        self.finish(op, out, op.options.int8(0) if op.options is not None else 0)

    def op_add(self, op):
        self.elementwise(op, "Add")

    def op_mul(self, op):
        self.elementwise(op, "Mul")

    def global_average(self, op, activation=0):
        out = self.node("GlobalAveragePool", [self.value(op.inputs[0])], self.tensor(op.outputs[0]).name)
        self.finish(op, out, activation)

    def op_average_pool_2d(self, op):
        o = op.options
        x_shape = self.tensor(op.inputs[0]).shape
        filter_w, filter_h = o.int32(3), o.int32(4)
        if (filter_h, filter_w) != tuple(x_shape[1:3]) or o.int8(0) != PADDING_VALID:
            raise ConversionError(f"operator {op.index}: only AVERAGE_POOL_2D over the whole picture is supported")
        self.global_average(op, o.int8(5))

    def op_mean(self, op):
        axes = sorted(int(a) % 4 for a in np.atleast_1d(self.constant(op.inputs[1])))
        keep_dims = op.options is not None and op.options.boolean(0)
        if axes != [1, 2] or not keep_dims:
            raise ConversionError(f"operator {op.index}: only MEAN over height and width with kept dimensions is supported")
        self.global_average(op)

    def op_max_pool_2d(self, op):
        o = op.options
        padding, stride_w, stride_h = o.int8(0), o.int32(1, 1), o.int32(2, 1)
        filter_w, filter_h, activation = o.int32(3, 1), o.int32(4, 1), o.int8(5)
        x_shape = self.tensor(op.inputs[0]).shape
        kernel = [filter_h, filter_w]
        # TFLite leaves SAME padding out of the maximum, as ONNX does its pads.
        out = self.node("MaxPool", [self.value(op.inputs[0])], self.tensor(op.outputs[0]).name,
                        kernel_shape=kernel, strides=[stride_h, stride_w],
                        pads=conv_pads(padding, x_shape[1:3], kernel, [stride_h, stride_w], [1, 1]))
        self.finish(op, out, activation)

    def op_pad(self, op):
        paddings = self.constant(op.inputs[1]).astype(np.int64)
        if paddings.shape != (4, 2) or len(op.inputs) > 2:
            raise ConversionError(f"operator {op.index}: only PAD of a picture with zeros is supported")
        nchw = paddings[[0, 3, 1, 2]]
        name = self.tensor(op.outputs[0]).name
        out = self.node("Pad", [self.value(op.inputs[0]),
                                self.initializer(name + "/pads", np.concatenate([nchw[:, 0], nchw[:, 1]]))],
                        name, mode="constant")
        self.finish(op, out)

    def op_prelu(self, op):
        alpha = self.constant(op.inputs[1]).astype(np.float32)
        channels = self.tensor(op.inputs[0]).shape[-1]
        if alpha.size != channels or alpha.shape[-1] != channels:
            raise ConversionError(f"operator {op.index}: only PRELU with one slope per channel is supported")
        slope = self.initializer(self.tensor(op.inputs[1]).name, alpha.reshape(channels, 1, 1))
        self.finish(op, self.node("PRelu", [self.value(op.inputs[0]), slope], self.tensor(op.outputs[0]).name))

    def op_reshape(self, op):
        in_shape = self.tensor(op.inputs[0]).shape
        out_shape = self.tensor(op.outputs[0]).shape
        if len(in_shape) != 4 or len(out_shape) == 4:
            raise ConversionError(f"operator {op.index}: only RESHAPE of a picture into rows is supported")
        name = self.tensor(op.outputs[0]).name
        # Back to TFLite's NHWC order first, so that the rows come out as TFLite lays them.
        nhwc = self.node("Transpose", [self.value(op.inputs[0])], name + "/nhwc", perm=[0, 2, 3, 1])
        out = self.node("Reshape", [nhwc, self.initializer(name + "/shape", np.array(out_shape, dtype=np.int64))],
                        name)
        self.finish(op, out)

    def op_concatenation(self, op):
        rank = len(self.tensor(op.outputs[0]).shape)
        axis = op.options.int32(0) % rank
        if rank == 4:
            axis = [0, 2, 3, 1][axis]
        if any(self.is_constant(i) for i in op.inputs):
            raise ConversionError(f"operator {op.index}: CONCATENATION of constants is not supported")
        out = self.node("Concat", [self.value(i) for i in op.inputs], self.tensor(op.outputs[0]).name, axis=axis)
        self.finish(op, out, op.options.int8(1))

    def op_resize_bilinear(self, op):
        align_corners = op.options is not None and op.options.boolean(2)
        half_pixel = op.options is not None and op.options.boolean(3)
        x_shape = self.tensor(op.inputs[0]).shape
        new_h, new_w = (int(v) for v in self.constant(op.inputs[1]))
        mode = "align_corners" if align_corners else "half_pixel" if half_pixel else "asymmetric"
        name = self.tensor(op.outputs[0]).name
        scales = np.array([1, 1, new_h / x_shape[1], new_w / x_shape[2]], dtype=np.float32)
        out = self.node("Resize", [self.value(op.inputs[0]),
                                   self.initializer(name + "/roi", np.zeros(0, dtype=np.float32)),
                                   self.initializer(name + "/scales", scales)],
                        name, mode="linear", coordinate_transformation_mode=mode)
        self.finish(op, out)

    # --- graph -----------------------------------------------------------------

    def build(self, output_names):
        def nchw(shape):
            return [shape[0], shape[3], shape[1], shape[2]] if len(shape) == 4 else list(shape)

        if len(self.model.inputs) != 1:
            raise ConversionError("only models with one input are supported")
        if len(output_names) != len(self.model.outputs):
            raise ConversionError(f"the model has {len(self.model.outputs)} outputs, "
                                  f"{len(output_names)} names were given")
        in_t = self.tensor(self.model.inputs[0])
        # The graph's input and outputs carry fixed names; the rest keep TFLite's.
        self.rename(self.model.inputs[0], "image")
        for index, name in zip(self.model.outputs, output_names):
            self.rename(index, name)
        graph = helper.make_graph(
            self.nodes, "converted",
            [helper.make_tensor_value_info("image", TensorProto.FLOAT, nchw(in_t.shape))],
            [helper.make_tensor_value_info(name, TensorProto.FLOAT, nchw(self.tensor(index).shape))
             for index, name in zip(self.model.outputs, output_names)],
            self.initializers)
        model = helper.make_model(graph, producer_name="olvo tflite_to_onnx",
                                  opset_imports=[helper.make_opsetid("", OPSET)])
        model.ir_version = 8
        onnx.checker.check_model(model)
        return model

    def rename(self, index, new_name):
        old = self.names.get(index, self.tensor(index).name)
        for n in self.nodes:
            for seq in (n.input, n.output):
                for i, v in enumerate(seq):
                    if v == old:
                        seq[i] = new_name
        self.names[index] = new_name


def convert(tflite_path, output_names=("mask",)):
    """The TFLite model, the ONNX model and the ONNX value name of every
    TFLite tensor the graph computes (by tensor index)."""
    model = TfliteModel.load(tflite_path)
    converter = Converter(model)
    # The model's input is read by the first op under its TFLite name.
    for index in model.inputs:
        converter.names[index] = converter.unique(model.tensors[index].name)
    onnx_model = converter.convert(list(output_names))
    return model, onnx_model, converter.names


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tflite")
    parser.add_argument("onnx")
    parser.add_argument("--outputs", nargs="+", default=["mask"], metavar="NAME",
                        help="names of the ONNX graph's outputs, in the TFLite model's order")
    parser.add_argument("--self-test", action="store_true",
                        help="compare the TFLite and ONNX graphs on test inputs with numpy")
    parser.add_argument("--picture", action="append", default=[], metavar="PPM",
                        help="a further self-test input (binary PPM, model size or an integer fraction)")
    parser.add_argument("--reference", nargs=2, metavar=("PPM", "PGM"),
                        help="write the TFLite model's mask of a PPM picture as an 8-bit PGM")
    args = parser.parse_args(argv)
    try:
        tflite_model, onnx_model, names = convert(args.tflite, args.outputs)
    except (ConversionError, ValueError) as error:
        print(f"tflite_to_onnx: {args.tflite}: {error}", file=sys.stderr)
        return 1
    onnx.save(onnx_model, args.onnx)
    print(f"tflite_to_onnx: wrote {args.onnx} ({len(onnx_model.graph.node)} nodes)")
    status = 0
    if args.self_test:
        import self_test
        status = self_test.run(tflite_model, onnx_model, names, args.picture)
    if args.reference:
        import self_test
        self_test.write_reference(tflite_model, *args.reference)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
