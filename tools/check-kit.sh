#!/usr/bin/env bash
# Checks the kit as an application writer gets it, after tools/test-all.sh (or the presets
# native, win32 and win64) has built the project:
#
#   install    installs each build into a prefix of its own (build/kit/native, win32, win64)
#   example    builds examples/contact_form against the native prefix and runs its tests;
#              builds it for 32-bit Windows against the win32 prefix with the toolchain file
#              that prefix ships (build/kit/example-win32; its tests run on the 32-bit road:
#              tools/test-all.sh runs them beside the win32 suite)
#   win32-tests  runs the 32-bit example's tests on this machine's road (host or VM)
#   reference  builds the reference of the public headers (tools/build-reference.sh)
#   packages   runs cpack in each build and checks what is inside: the .deb, the .tar.gz and
#              the ZIPs hold the headers, libraries, CMake package, pkg-config files and
#              programs (the Linux ones the deployment files too, and the .deb each path
#              those name; the web gateway rtweb with its page where the build has it), the
#              Windows programs import no DLL that Windows lacks; the .deb unpacked into a
#              scratch root builds the example, and pkg-config works in the unpacked .tar.gz
#              moved to another folder; the rtweb of both serves its page
#
#   tools/check-kit.sh [STEP...]     (no step: all of them, in this order)
#
# The builds are build/native, build/win32 and build/win64, or those under RT_KIT_BUILDS
# (a folder under build/); everything it writes is in that folder: kit/, the packages
# beside each build's files. Exits non-zero on any failure; prints what each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
builds=$(cd "$root/${RT_KIT_BUILDS:-build}" && pwd) || exit 1
kit=$builds/kit
example=$root/examples/contact_form
version=$(sed -n 's/^project(rtserver VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
jobs=$(nproc 2>/dev/null || echo 2)
web_built=no  # set by the packages step

fail() {
  echo "check-kit: $*" >&2
  exit 1
}
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
[ -f "$example/CMakeLists.txt" ] || fail "no example in $example"

timed() {  # NAME COMMAND...: runs the command, prints what it took
  local name=$1 start=$SECONDS
  shift
  echo "check-kit: $name"
  "$@"
  echo "check-kit: $name took $((SECONDS - start)) s"
}

do_install() {
  local build
  for build in native win32 win64; do
    [ -f "$builds/$build/CMakeCache.txt" ] || fail "$builds/$build is not configured (cmake --preset $build)"
    rm -rf "${kit:?}/$build"
    cmake --install "$builds/$build" --prefix "$kit/$build" >/dev/null
  done
}

build_example() {  # BINARY-DIR CMAKE-ARGUMENTS...
  local dir=$1
  shift
  rm -rf "$dir"
  cmake -S "$example" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

do_example() {
  build_example "$kit/example-native" -DCMAKE_PREFIX_PATH="$kit/native"
  ctest --test-dir "$kit/example-native" -j "$jobs" --output-on-failure
  build_example "$kit/example-win32" -DCMAKE_PREFIX_PATH="$kit/win32" \
    -DCMAKE_TOOLCHAIN_FILE="$kit/win32/share/rtserver/mingw-i686.cmake"
  check_windows_imports "$kit"/example-win32/*.exe
}

do_win32_tests() {
  case "$(tools/vm/road.sh)" in
    host)
      WINEDEBUG=-all WINEPREFIX="$kit/wineprefix-win32" \
        ctest --test-dir "$kit/example-win32" --output-on-failure
      ;;
    vm)
      tools/vm/run.sh ctest --test-dir "$kit/example-win32" --output-on-failure
      ;;
  esac
}

do_reference() {
  if [ -x tools/build-reference.sh ]; then
    tools/build-reference.sh "$builds/reference"
  else
    fail "tools/build-reference.sh is missing"
  fi
}

# The files every package holds, one a line, relative to its prefix: each public header of
# the source tree, the libraries, the CMake package and the pkg-config files; then the
# programs of the platform (linux or windows) given.
expected_files() {
  (cd include && find rtserver -type f | sed 's|^|include/|')
  printf '%s\n' lib/librtserver.a lib/librtclient.a \
    lib/cmake/rtserver/rtserverConfig.cmake lib/cmake/rtserver/rtserverConfigVersion.cmake \
    lib/cmake/rtserver/rtserverTargets.cmake lib/cmake/rtserver/rtserver_application.cmake \
    lib/pkgconfig/rtserver.pc lib/pkgconfig/rtclient.pc
  case $1 in
    linux)
      printf '%s\n' bin/rtserver bin/rtfaults bin/rtterminal
      (cd deploy && find . -type f | sed 's|^\./|share/rtserver/deploy/|')
      if [ "$web_built" = yes ]; then
        echo bin/rtweb
        (cd web/page && find . -maxdepth 1 -type f | sed 's|^\./|share/rtserver/rtweb-page/|')
      fi
      ;;
    windows) printf '%s\n' bin/rtserver.exe bin/rtfaults.exe \
      share/rtserver/mingw-i686.cmake share/rtserver/mingw-x86_64.cmake ;;
  esac
}

# Compares a package's list of files (relative to its prefix) with what it should hold:
# every expected file present, and nothing outside the kit's folders.
check_listing() {  # PACKAGE PLATFORM LISTING-FILE
  local package=$1 platform=$2 listing=$3 missing stray
  missing=$(expected_files "$platform" | sort | comm -23 - <(sort -u "$listing"))
  [ -z "$missing" ] || fail "$package lacks: $(echo $missing)"
  stray=$(grep -Ev '^(bin/[^/]+|include/rtserver/.+|lib/(lib[^/]+\.a|cmake/rtserver/[^/]+|pkgconfig/[^/]+)|share/rtserver/([^/]+|deploy/.+|rtweb-page/[^/]+))$' \
    "$listing" || true)
  [ -z "$stray" ] || fail "$package holds more than the kit: $(echo $stray)"
  echo "check-kit: $package holds the $(wc -l <"$listing") files it should"
}

# The deployment files name programs and files where the .deb puts them (under /usr): each
# such path outside a comment is in the .deb, and stunnel's exec target is executable there.
check_deploy_paths() {  # DEB LISTING-FILE
  local deb=$1 listing=$2 path named
  named=$(cat deploy/systemd/* deploy/stunnel/rtserver.conf deploy/haproxy/rtserver.cfg |
    grep -Ev '^[[:space:]]*[;#]' | grep -oE '/usr/[^[:space:]]+' | sort -u)
  [ -n "$named" ] || fail "deploy/ names no path under /usr"
  for path in $named; do
    grep -qx "${path#/usr/}" "$listing" || fail "deploy/ names $path, which $(basename "$deb") lacks"
  done
  dpkg-deb -c "$deb" | grep -qE '^-rwxr-xr-x .* \./usr/share/rtserver/deploy/stunnel/rtserver-session$' ||
    fail "$(basename "$deb") holds rtserver-session without its execute permission"
  echo "check-kit: the .deb holds what deploy/ names: $(echo $named)"
}

# An installed rtweb finds its page from where it is (PREFIX/bin beside
# PREFIX/share/rtserver/rtweb-page) and serves it: started on a free loopback port, with a
# server address nothing listens on (no session is opened), GET / and a module with curl.
check_rtweb_serves() {  # PREFIX
  local prefix=$1 log=$1/rtweb-check.log pid url='' file path
  command -v curl >/dev/null || fail "curl is needed to check the installed rtweb"
  "$prefix/bin/rtweb" --server 127.0.0.1:1 --listen 127.0.0.1:0 2>"$log" &
  pid=$!
  for _ in $(seq 100); do  # 10 s at most
    url=$(sed -n 's|^rtweb: open \(http://[^ ]*\).*|\1|p' "$log")
    [ -n "$url" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$url" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    fail "the rtweb in $prefix did not start: $(cat "$log")"
  fi
  for file in index.html main.js; do
    path=$file
    [ "$file" = index.html ] && path=''  # the page itself is at /
    if ! curl -fsS --max-time 10 "$url$path" | cmp -s - "web/page/$file"; then
      kill "$pid"; wait "$pid" 2>/dev/null || true
      fail "the rtweb in $prefix does not serve web/page/$file at $url"
    fi
  done
  kill -TERM "$pid"
  wait "$pid" || fail "the rtweb in $prefix did not end well on SIGTERM: $(cat "$log")"
  rm -f "$log"
  echo "check-kit: the rtweb in $prefix serves its page ($url)"
}

# Windows' own DLLs: the only ones a program of the kit may import (no MinGW runtime DLL).
windows_dlls='kernel32|user32|gdi32|advapi32|ws2_32|wsock32|mswsock|msvcrt|shell32|ole32|oleaut32|comctl32|comdlg32|shlwapi|dbghelp|psapi|iphlpapi|crypt32|secur32|winmm|version|rpcrt4|imm32|ntdll'
check_windows_imports() {  # PROGRAM...
  local program imports foreign
  for program in "$@"; do
    imports=$(objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
    [ -n "$imports" ] || fail "objdump finds no imports in $program"
    foreign=$(echo "$imports" | grep -Eiv "^($windows_dlls)\.dll$" || true)
    [ -z "$foreign" ] || fail "$program needs DLLs that Windows lacks: $(echo $foreign)"
  done
  echo "check-kit: $# Windows programs import only Windows' own DLLs"
}

do_packages() {
  local scratch=$kit/packages deb tgz zip build arch listing
  rm -rf "$scratch" && mkdir -p "$scratch"
  # The web gateway is built where Boost and nlohmann-json are (web/CMakeLists.txt).
  if [ -x "$builds/native/bin/rtweb" ]; then web_built=yes; else web_built=no; fi
  echo "check-kit: the web gateway is in the native build: $web_built"
  for build in native win32 win64; do
    rm -f "$builds/$build"/rtserver[-_]*.{deb,tar.gz,zip}
    (cd "$builds/$build" && cpack >/dev/null) || fail "cpack failed in $builds/$build"
  done

  # Linux: the .deb and the .tar.gz.
  deb=$(echo "$builds"/native/rtserver_"${version}"_*.deb)
  tgz=$builds/native/rtserver-$version-Linux.tar.gz
  [ -f "$deb" ] || fail "cpack made no .deb in $builds/native"
  [ -f "$tgz" ] || fail "cpack made no $tgz"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' >"$scratch/deb.list"
  check_listing "$(basename "$deb")" linux "$scratch/deb.list"
  check_deploy_paths "$deb" "$scratch/deb.list"
  dpkg-deb -f "$deb" Package Version Depends
  dpkg-deb -f "$deb" Version | grep -qx "$version" || fail "the .deb's version is not $version"
  dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "the .deb does not depend on Qt 6 Widgets"
  tar -tzf "$tgz" | grep -v '/$' | sed "s|^rtserver-$version-Linux/||" >"$scratch/tgz.list"
  check_listing "$(basename "$tgz")" linux "$scratch/tgz.list"

  # The .deb's tree, unpacked into a scratch root, is a prefix the example builds against.
  dpkg-deb -x "$deb" "$scratch/deb-root"
  build_example "$kit/example-deb" -DCMAKE_PREFIX_PATH="$scratch/deb-root/usr" -DBUILD_TESTING=OFF
  grep -q "rtserver_DIR:PATH=$scratch/deb-root/usr/" "$kit/example-deb/CMakeCache.txt" ||
    fail "the example did not take the package from the .deb's tree"

  # pkg-config in an unpacked .tar.gz that moved after unpacking: a program compiles and
  # links with what it says.
  mkdir -p "$scratch/unpacked"
  tar -xzf "$tgz" -C "$scratch/unpacked"
  mv "$scratch/unpacked/rtserver-$version-Linux" "$scratch/moved"
  local flags
  flags=$(PKG_CONFIG_PATH="$scratch/moved/lib/pkgconfig" pkg-config --cflags --libs rtserver rtclient)
  echo "check-kit: pkg-config --cflags --libs rtserver rtclient: $flags"
  case $flags in *"$scratch/moved/"*) ;; *) fail "pkg-config does not point into the moved tree" ;; esac
  # shellcheck disable=SC2086  # the flags are words
  g++ -std=c++20 tests/subproject/main.cpp -o "$scratch/pkg-config-app" $flags
  if [ "$web_built" = yes ]; then
    check_rtweb_serves "$scratch/moved"
    check_rtweb_serves "$scratch/deb-root/usr"
  fi

  # Windows: a ZIP for each architecture.
  for arch in win32 win64; do
    zip=$builds/$arch/rtserver-$version-$arch.zip
    [ -f "$zip" ] || fail "cpack made no $zip"
    listing=$scratch/$arch.list
    unzip -Z1 "$zip" | grep -v '/$' | sed "s|^rtserver-$version-$arch/||" >"$listing"
    check_listing "$(basename "$zip")" windows "$listing"
    unzip -q "$zip" -d "$scratch/$arch"
    check_windows_imports "$scratch/$arch/rtserver-$version-$arch"/bin/*.exe
  done
  ls -l "$deb" "$tgz" "$builds"/win32/rtserver-*.zip "$builds"/win64/rtserver-*.zip
}

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(install example win32-tests reference packages)
mkdir -p "$kit"
for step in "${steps[@]}"; do
  case $step in
    install) timed "install into build/kit" do_install ;;
    example) timed "the example against the installed kit" do_example ;;
    win32-tests) timed "the 32-bit example's tests" do_win32_tests ;;
    reference) timed "the reference" do_reference ;;
    packages) timed "the packages" do_packages ;;
    *) fail "unknown step '$step' (install, example, win32-tests, reference, packages)" ;;
  esac
done
