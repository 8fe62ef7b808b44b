"""A small reader for TFLite model files.

A .tflite file is a flatbuffer laid out by the public TFLite schema. Only the
tables and fields the converter needs are read here, by their vtable slots,
with the flatbuffers runtime's Table class (no generated code).
"""

import flatbuffers
import numpy as np
from flatbuffers import number_types as N

# Tensor element types (TensorType), as far as they are read here.
TENSOR_DTYPES = {
    0: np.float32,
    1: np.float16,
    2: np.int32,
    3: np.uint8,
    4: np.int64,
    6: np.bool_,
    7: np.int16,
    9: np.int8,
}

# Builtin operator codes (BuiltinOperator) of the ops the converter knows.
BUILTIN_NAMES = {
    0: "ADD",
    1: "AVERAGE_POOL_2D",
    2: "CONCATENATION",
    3: "CONV_2D",
    4: "DEPTHWISE_CONV_2D",
    6: "DEQUANTIZE",
    14: "LOGISTIC",
    17: "MAX_POOL_2D",
    18: "MUL",
    19: "RELU",
    21: "RELU6",
    22: "RESHAPE",
    23: "RESIZE_BILINEAR",
    32: "CUSTOM",
    34: "PAD",
    40: "MEAN",
    54: "PRELU",
    117: "HARD_SWISH",
}

# Padding (Padding enum of the builtin options).
PADDING_SAME = 0
PADDING_VALID = 1

# Fused activation functions (ActivationFunctionType).
ACTIVATIONS = {0: None, 1: "RELU", 3: "RELU6"}


def _slot(field_index):
    """The vtable offset of the field with this index in its table."""
    return 4 + 2 * field_index


class FbTable:
    """One flatbuffer table, read field by field."""

    def __init__(self, buf, pos):
        self._t = flatbuffers.table.Table(buf, pos)

    def _offset(self, field):
        return self._t.Offset(_slot(field))

    def has(self, field):
        return self._offset(field) != 0

    def scalar(self, field, flags, default):
        o = self._offset(field)
        if o == 0:
            return default
        return self._t.Get(flags, self._t.Pos + o)

    def int32(self, field, default=0):
        return self.scalar(field, N.Int32Flags, default)

    def uint32(self, field, default=0):
        return self.scalar(field, N.Uint32Flags, default)

    def int8(self, field, default=0):
        return self.scalar(field, N.Int8Flags, default)

    def uint8(self, field, default=0):
        return self.scalar(field, N.Uint8Flags, default)

    def boolean(self, field, default=False):
        return bool(self.scalar(field, N.BoolFlags, default))

    def string(self, field):
        o = self._offset(field)
        if o == 0:
            return None
        return self._t.String(self._t.Pos + o).decode("utf-8")

    def table(self, field):
        o = self._offset(field)
        if o == 0:
            return None
        return FbTable(self._t.Bytes, self._t.Indirect(self._t.Pos + o))

    def tables(self, field):
        o = self._offset(field)
        if o == 0:
            return []
        start = self._t.Vector(o)
        count = self._t.VectorLen(o)
        return [FbTable(self._t.Bytes, self._t.Indirect(start + 4 * i)) for i in range(count)]

    def array(self, field, dtype):
        """A vector of scalars as a numpy array (a copy), empty when absent."""
        o = self._offset(field)
        if o == 0:
            return np.zeros(0, dtype=dtype)
        start = self._t.Vector(o)
        count = self._t.VectorLen(o)
        size = np.dtype(dtype).itemsize
        raw = bytes(self._t.Bytes[start:start + count * size])
        return np.frombuffer(raw, dtype=np.dtype(dtype).newbyteorder("<")).astype(dtype)


class Tensor:
    def __init__(self, index, table, buffers):
        self.index = index
        self.shape = [int(d) for d in table.array(0, np.int32)]
        type_code = table.int8(1)
        if type_code not in TENSOR_DTYPES:
            raise ValueError(f"tensor {index}: unsupported element type {type_code}")
        self.dtype = TENSOR_DTYPES[type_code]
        self.name = table.string(3) or f"tensor_{index}"
        buffer_index = table.uint32(2)
        self.data = None
        if 0 < buffer_index < len(buffers):
            raw = buffers[buffer_index]
            if raw is not None and len(raw) > 0:
                count = int(np.prod(self.shape)) if self.shape else 1
                expected = count * np.dtype(self.dtype).itemsize
                if len(raw) != expected:
                    raise ValueError(f"tensor {self.name}: {len(raw)} bytes of data, {expected} expected")
                self.data = np.frombuffer(raw, dtype=np.dtype(self.dtype).newbyteorder("<")) \
                    .astype(self.dtype).reshape(self.shape)

    @property
    def is_constant(self):
        return self.data is not None


class Operator:
    def __init__(self, index, table, opcodes):
        opcode_index = table.uint32(0)
        if opcode_index >= len(opcodes):
            raise ValueError(f"operator {index}: opcode index {opcode_index} out of range")
        self.index = index
        self.kind, self.custom_code = opcodes[opcode_index]
        self.inputs = [int(i) for i in table.array(1, np.int32)]
        self.outputs = [int(i) for i in table.array(2, np.int32)]
        self.options_type = table.uint8(3)
        self.options = table.table(4)  # the union's value; its type is options_type
        self.custom_options = table.array(5, np.uint8).tobytes()


class TfliteModel:
    """The first subgraph of a TFLite model: tensors, operators, inputs, outputs."""

    def __init__(self, data):
        data = bytearray(data)
        if len(data) < 8 or data[4:8] != b"TFL3":
            raise ValueError("not a TFLite model (no TFL3 identifier)")
        root = FbTable(data, flatbuffers.encode.Get(N.UOffsetTFlags.packer_type, data, 0))
        self.version = root.uint32(0)

        opcodes = []
        for code in root.tables(1):
            builtin = max(code.int8(0), code.int32(3))
            name = BUILTIN_NAMES.get(builtin, f"BUILTIN_{builtin}")
            opcodes.append((name, code.string(1)))

        buffers = [buf.array(0, np.uint8).tobytes() for buf in root.tables(4)]
        subgraphs = root.tables(2)
        if not subgraphs:
            raise ValueError("model has no subgraph")
        graph = subgraphs[0]
        self.tensors = [Tensor(i, t, buffers) for i, t in enumerate(graph.tables(0))]
        self.inputs = [int(i) for i in graph.array(1, np.int32)]
        self.outputs = [int(i) for i in graph.array(2, np.int32)]
        self.operators = [Operator(i, t, opcodes) for i, t in enumerate(graph.tables(3))]

    @classmethod
    def load(cls, path):
        with open(path, "rb") as f:
            return cls(f.read())
