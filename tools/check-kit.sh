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
#   packages   runs cpack in each build (the reference, where that step built it, goes into
#              the kit) and checks what is inside: a .deb for each role holds exactly its
#              files (rtserver-dev the headers, libraries, CMake package, pkg-config files,
#              the guide, the reference and the example; rtserver the server programs and
#              the deployment files, stunnel's exec target executable; rtterminal; rtweb
#              with its page where the build has it) and depends on what it runs with (no
#              Qt and no -dev package but the kit's); each path the deployment files name
#              is in one of them; the .tar.gz holds all of it, each ZIP the same for
#              Windows, whose programs import no DLL that Windows lacks; the kit's .deb
#              unpacked into a scratch root builds the example it ships, pkg-config works in
#              the unpacked .tar.gz moved to another folder, and the rtweb of both serves
#              its page
#
#   tools/check-kit.sh [STEP...]     (no step: all of them, in this order)
#
# The builds are build/native, build/win32 and build/win64, or those under RT_KIT_BUILDS
# (a folder under build/); everything it writes is in that folder: kit/, the packages
# beside each build's files. Exits non-zero on any failure; prints what each step took.
#
# NOTE: no producer is piped into a reader that may stop before the end (grep -q, head, cmp,
# awk's exit): under pipefail the producer's death by SIGPIPE fails the check (dpkg-deb's tar
# did, at random). Outputs are read into a file or a variable first; tools/check_pipes.py
# checks every script for it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
example=$root/examples/contact_form
version=$(sed -n 's/^project(rtserver VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
jobs=$(nproc 2>/dev/null || echo 2)
web_built=no  # set by the packages step
reference_built=no  # likewise
build_config=noconfig  # the build type of the package's build, lower case, likewise
# The documentation that the kit installs under share/doc/rtserver (cmake/install.cmake).
doc=share/doc/rtserver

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

build_example() {  # BINARY-DIR CMAKE-ARGUMENTS...   (RT_EXAMPLE: another copy of the example)
  local dir=$1
  shift
  rm -rf "$dir"
  cmake -S "${RT_EXAMPLE:-$example}" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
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

# The files each role's package holds, one a line, relative to its prefix, for the platform
# (linux or windows) given: the kit (each public header of the source tree, the libraries,
# the CMake package, the pkg-config files, the guide, the reference and the example), the
# server programs (on Linux with the deployment files), the terminal and the web gateway
# with its page (Linux, where the build has them).
expected_files() {  # ROLE PLATFORM
  case $1 in
    kit)
      (cd include && find rtserver -type f | sed 's|^|include/|')
      printf '%s\n' lib/librtserver.a lib/librtclient.a \
        lib/cmake/rtserver/rtserverConfig.cmake lib/cmake/rtserver/rtserverConfigVersion.cmake \
        lib/cmake/rtserver/rtserverTargets.cmake "lib/cmake/rtserver/rtserverTargets-$build_config.cmake" \
        lib/cmake/rtserver/rtserver_application.cmake \
        lib/pkgconfig/rtserver.pc lib/pkgconfig/rtclient.pc \
        "$doc/docs/first-application.md" "$doc/docs/reference.md"
      (cd examples && find contact_form -type f | sed "s|^|$doc/examples/|")
      if [ "$reference_built" = yes ]; then
        (cd "$builds/reference/html" && find . -type f | sed "s|^\./|$doc/reference/|")
      fi
      [ "$2" = linux ] || printf '%s\n' share/rtserver/mingw-i686.cmake share/rtserver/mingw-x86_64.cmake
      ;;
    server)
      case $2 in
        linux)
          printf '%s\n' bin/rtserver bin/rtfaults
          (cd deploy && find . -type f | sed 's|^\./|share/rtserver/deploy/|')
          ;;
        windows) printf '%s\n' bin/rtserver.exe bin/rtfaults.exe ;;
      esac
      ;;
    terminal) [ "$2" = windows ] || echo bin/rtterminal ;;
    gateway)
      if [ "$2" = linux ] && [ "$web_built" = yes ]; then
        echo bin/rtweb
        (cd web/page && find . -maxdepth 1 -type f | sed 's|^\./|share/rtserver/rtweb-page/|')
      fi
      ;;
    *) fail "no role '$1'" ;;
  esac
}

# Compares a package's list of files (relative to its prefix) with what the roles given
# should hold: every expected file present, and nothing else.
check_listing() {  # PACKAGE PLATFORM LISTING-FILE ROLE...
  local package=$1 platform=$2 listing=$3 role expected missing stray
  shift 3
  expected=$(for role in "$@"; do expected_files "$role" "$platform"; done | sort -u)
  missing=$(comm -23 <(echo "$expected") <(sort -u "$listing"))
  [ -z "$missing" ] || fail "$package lacks: $(echo $missing)"
  stray=$(comm -13 <(echo "$expected") <(sort -u "$listing"))
  [ -z "$stray" ] || fail "$package holds more than its role's files: $(echo $stray)"
  echo "check-kit: $package holds the $(wc -l <"$listing") files it should"
}

# A .deb's listing (dpkg-deb -c) in CONTENTS, whole, and the paths of its files relative to
# /usr in CONTENTS.files.
deb_contents() {  # DEB CONTENTS
  dpkg-deb -c "$1" >"$2" || fail "dpkg-deb cannot list $1"
  awk '$1 !~ /^d/ {print $NF}' "$2" | sed 's|^\./usr/||' >"$2.files"
}

# The deployment files name programs and files where the packages put them (under /usr):
# each such path outside a comment is in one of the packages whose file lists are given, and
# stunnel's exec target is executable in the server's package (its listing SERVER-CONTENTS).
deploy_named_paths() {
  find deploy -type f ! -name '*.md' -exec cat {} + |
    grep -Ev '^[[:space:]]*[;#]' | grep -oE '/usr/[^[:space:]]+' | sort -u
}
check_deploy_paths() {  # SERVER-CONTENTS FILES-LIST...
  local server=$1 path named where
  shift
  named=$(deploy_named_paths)
  [ -n "$named" ] || fail "deploy/ names no path under /usr"
  for path in $named; do
    where=$(grep -lxF "${path#/usr/}" "$@" || true)
    [ -n "$where" ] || fail "deploy/ names $path, which no package holds"
  done
  grep -qE '^-rwxr-xr-x .* \./usr/share/rtserver/deploy/stunnel/rtserver-session$' "$server" ||
    fail "$(basename "$server" .contents) holds rtserver-session without its execute permission"
  echo "check-kit: the packages hold what deploy/ names: $(echo $named)"
}

# What each role's package must depend on, and must not: a package's Depends is a list of
# names (versions and alternatives aside), matched against extended regular expressions.
# The server programs link their runtime statically and a host that serves them needs no
# desktop toolkit and no compiler's headers; only the kit, which applications are built
# with, brings a -dev package.
depends_rule() {  # ROLE: prints "NEEDED FORBIDDEN" (- for none)
  case $1 in
    kit) echo '^libssl-dev$ qt' ;;
    server) echo '- qt|-dev$' ;;
    terminal) echo '^libqt6widgets6$ -dev$' ;;
    gateway) echo '^libssl3 qt|-dev$' ;;
    *) fail "no role '$1'" ;;
  esac
}
check_depends() {  # PACKAGE ROLE DEPENDS
  local package=$1 role=$2 rule names needed forbidden found
  rule=$(depends_rule "$role")
  read -r needed forbidden <<<"$rule"
  names=$(tr ',|' '\n\n' <<<"$3" | sed 's/(.*//; s/[[:space:]]//g; /^$/d')
  if [ "$needed" != - ] && ! grep -qE -e "$needed" <<<"$names"; then
    fail "$package depends on nothing that matches $needed: '$3'"
  fi
  found=$(grep -E -e "$forbidden" <<<"$names") || [ $? -eq 1 ] || fail "grep cannot read the pattern $forbidden"
  [ -z "$found" ] || fail "$package depends on what a $role host does not run with: $(echo $found)"
  echo "check-kit: $package depends on: ${3:-nothing}"
}

# Starts COMMAND in the background with its standard error in LOG; started_pid is its pid.
# LOG exists on return: the background job opens it itself, at times after the caller has
# begun to read it.
start_logged() {  # LOG COMMAND...
  local log=$1
  shift
  : >"$log"
  "$@" 2>>"$log" &
  started_pid=$!
}

# An installed rtweb finds its page from where it is (PREFIX/bin beside
# PREFIX/share/rtserver/rtweb-page) and serves it: started on a free loopback port, with a
# server address nothing listens on (no session is opened), GET / and a module with curl.
check_rtweb_serves() {  # PREFIX
  local prefix=$1 log=$1/rtweb-check.log pid url='' file path
  command -v curl >/dev/null || fail "curl is needed to check the installed rtweb"
  start_logged "$log" "$prefix/bin/rtweb" --server 127.0.0.1:1 --listen 127.0.0.1:0
  pid=$started_pid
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
    if ! curl -fsS --max-time 10 -o "$log.got" "$url$path" || ! cmp -s "$log.got" "web/page/$file"; then
      kill "$pid"; wait "$pid" 2>/dev/null || true
      fail "the rtweb in $prefix does not serve web/page/$file at $url"
    fi
  done
  kill -TERM "$pid"
  wait "$pid" || fail "the rtweb in $prefix did not end well on SIGTERM: $(cat "$log")"
  rm -f "$log" "$log.got"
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

# The Debian package of each role (cmake/packaging.cmake).
deb_name() {  # ROLE
  case $1 in
    kit) echo rtserver-dev ;;
    server) echo rtserver ;;
    terminal) echo rtterminal ;;
    gateway) echo rtweb ;;
  esac
}

do_packages() {
  local scratch=$kit/packages deb tgz zip build arch listing role name roles=(kit server terminal)
  local lists=() reference_option=-DRT_REFERENCE_HTML=
  rm -rf "$scratch" && mkdir -p "$scratch"
  # The web gateway is built where Boost and nlohmann-json are (web/CMakeLists.txt).
  if [ -x "$builds/native/bin/rtweb" ]; then web_built=yes; roles+=(gateway); else web_built=no; fi
  echo "check-kit: the web gateway is in the native build: $web_built"
  if [ -f "$builds/reference/html/index.html" ]; then
    reference_built=yes reference_option=-DRT_REFERENCE_HTML=$builds/reference/html
  fi
  echo "check-kit: the reference is built into $builds/reference: $reference_built"
  for build in native win32 win64; do
    rm -f "$builds/$build"/rt{server,terminal,web}[-_]*.{deb,tar.gz,zip}
    cmake "$reference_option" "$builds/$build" >/dev/null || fail "cmake could not configure $builds/$build"
    (cd "$builds/$build" && cpack >/dev/null) || fail "cpack failed in $builds/$build"
  done
  build_of() {  # BUILD: sets build_config
    build_config=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$builds/$1/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
    build_config=${build_config:-noconfig}
  }
  build_of native

  # Linux: a .deb for each role, and the .tar.gz of all.
  for role in "${roles[@]}"; do
    name=$(deb_name "$role")
    deb=$builds/native/${name}_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "cpack made no $deb"
    deb_contents "$deb" "$scratch/$name.contents"
    lists+=("$scratch/$name.contents.files")
    check_listing "$(basename "$deb")" linux "$scratch/$name.contents.files" "$role"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb")'s version is not $version"
    check_depends "$(basename "$deb")" "$role" "$(dpkg-deb -f "$deb" Depends)"
    dpkg-deb -x "$deb" "$scratch/root-$name"
  done
  check_deploy_paths "$scratch/rtserver.contents" "${lists[@]}"
  tgz=$builds/native/rtserver-$version-Linux.tar.gz
  [ -f "$tgz" ] || fail "cpack made no $tgz"
  tar -tzf "$tgz" | grep -v '/$' | sed "s|^rtserver-$version-Linux/||" >"$scratch/tgz.list"
  check_listing "$(basename "$tgz")" linux "$scratch/tgz.list" "${roles[@]}"

  # The kit's .deb alone, unpacked into a scratch root, is a prefix that the example it
  # ships builds against.
  local kit_root=$scratch/root-rtserver-dev/usr
  RT_EXAMPLE=$kit_root/$doc/examples/contact_form \
    build_example "$kit/example-deb" -DCMAKE_PREFIX_PATH="$kit_root" -DBUILD_TESTING=OFF
  grep -q "rtserver_DIR:PATH=$kit_root/" "$kit/example-deb/CMakeCache.txt" ||
    fail "the example did not take the package from the kit's .deb"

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
    check_rtweb_serves "$scratch/root-rtweb/usr"
  fi

  # Windows: a ZIP of everything for each architecture.
  for arch in win32 win64; do
    build_of "$arch"
    zip=$builds/$arch/rtserver-$version-$arch.zip
    [ -f "$zip" ] || fail "cpack made no $zip"
    listing=$scratch/$arch.list
    unzip -Z1 "$zip" | grep -v '/$' | sed "s|^rtserver-$version-$arch/||" >"$listing"
    check_listing "$(basename "$zip")" windows "$listing" kit server
    unzip -q "$zip" -d "$scratch/$arch"
    check_windows_imports "$scratch/$arch/rtserver-$version-$arch"/bin/*.exe
  done
  ls -l "$builds"/native/*.deb "$tgz" "$builds"/win32/rtserver-*.zip "$builds"/win64/rtserver-*.zip
}

main() {
  builds=$(cd "$root/${RT_KIT_BUILDS:-build}" && pwd) || exit 1
  kit=$builds/kit
  local steps=("$@") step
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
}

# Sourced (tools/check-kit-test.sh), it only defines its checks.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
