# Sourced by the project's scripts: installs the Debian packages the build needs when missing.

ZEP_PACKAGES=(cmake ninja-build g++ pkg-config libpugixml-dev libboost-graph-dev libgtest-dev libgmock-dev
              libbenchmark-dev libcli11-dev nlohmann-json3-dev graphviz python3 python3-dev python3-networkx
              python3-igraph python3-jsonschema python3-pytest pybind11-dev python3-pybind11 git valgrind chromium
              locales util-linux time)  # util-linux: setpriv, which lets a root test run without override rights;
                                        # time: the peak memory of a process in bench/figures.py

zep_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "need root to run: $*" >&2; return 1; fi
}

zep_install_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    zep_as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive zep_as_root apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# A decimal-comma locale for the locale-independence tests; they skip when none can be had.
zep_ensure_test_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  [ -f /etc/locale.gen ] || return 0
  zep_as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen 2>/dev/null || return 0
  zep_as_root locale-gen >/dev/null 2>&1 || true
}
