# Sourced by the conversion scripts: the Python that sees Debian's
# python3-onnx and python3-flatbuffers, installed first when missing (only
# these scripts need them, so the bootstrap leaves them out).
PYTHON=/usr/bin/python3
for p in python3-onnx python3-flatbuffers; do
  if [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) != "install ok installed" ]]; then
    SUDO=""
    [[ $(id -u) -eq 0 ]] || SUDO=sudo
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends python3-onnx python3-flatbuffers
    break
  fi
done
export PYTHONDONTWRITEBYTECODE=1
