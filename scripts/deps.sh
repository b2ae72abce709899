# Installs, with apt-get, what building and testing need and the machine lacks.
# Sourced by the other scripts.
packages=(cmake make g++ qt6-base-dev libgtest-dev dpkg-dev groff-base python3 man-db libxml2-utils
          lintian nettle-dev python3-cryptography
          # clang and its runtimes (libFuzzer, the sanitizers) for scripts/fuzz.sh
          clang libclang-rt-dev)
missing=()
for package in "${packages[@]}" "${extra_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
