# Sourced by run.sh and test.sh: installs the missing Debian packages, then configures and builds.
# It runs no apt command at all when every package is already present.

QZL_PACKAGES=(
    # the build
    g++ cmake ninja-build ccache pkg-config lld
    # Qt 6 Widgets, Network, PrintSupport, Test
    qt6-base-dev qt6-image-formats-plugins
    # Qt's own translations: the print dialogs' paper names in the user's language
    qt6-translations-l10n
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # catalogue: OO API headers, client, embedded engine, utilities to inspect a file by hand
    firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
    # catalogue: locale list and language names
    libicu-dev
    # unzip library, zip reading; undo spill files
    libminizip-dev zlib1g-dev libzstd-dev
    # imaging and the camera stand-ins
    libjpeg62-turbo-dev libpng-dev libopenjp2-7-dev libexiv2-dev libtiff-dev libgif-dev libraw-dev
    # imaging: colour conversion through a picture's embedded ICC profile (CMYK files, saves to sRGB)
    liblcms2-dev
    # cameras through libgphoto2; the gphoto2 client drives the PTP/IP test camera in tests
    libgphoto2-dev gphoto2
    # scanner layer and the SANE test backend
    libsane-dev libsane1 sane-utils
    # HP's SANE back end (hplip's hpaio), which calls libdbus without a system bus: a start test loads it
    libsane-hpaio
    # live update: downloads, signed file list
    libcurl4-openssl-dev libsodium-dev
    # fonts with fixed metrics for rendering
    fonts-liberation2 fonts-dejavu-core
    # the icon theme the actions fall back on where the desktop has none
    adwaita-icon-theme
    # reading back PDF output in report tests
    poppler-utils
    # picture files as other programs write them, the reference for decoded pixels and an outside
    # reader of the pictures the tests' programs write
    imagemagick libtiff-tools giflib-tools
    # the outside reader of the IPTC, XMP and EXIF the imaging tests' pictures carry
    libimage-exiftool-perl
    # LibRaw's own developer (dcraw_emu), the reference for the RAW and DNG pictures the tests decode
    libraw-bin
    # colour profiles (Adobe RGB compatible, sRGB) the imaging tests embed and convert with
    libgs-common
    # printing: CUPS headers for the job's answer; print tests start their own scheduler with Generic PDF
    # queues on file devices
    libcups2-dev cups cups-daemon cups-client cups-filters
    # encrypted zip fixtures, the unzip benchmark's reference
    zip unzip
    # run.sh without a display; AutoPlay desktop entries and their cache
    xvfb xauth desktop-file-utils
    # a window manager and xprop: the stacking test reads where a notice lands among the windows
    openbox x11-utils
    # what the desktop offers for a MIME type (`gio mime`) in the AutoPlay tests
    libglib2.0-bin
    # help links and the About box addresses open through the desktop's opener
    xdg-utils
    # local HTTP server in tests
    python3
    # locale sources, from which tests make locales the machine lacks (tr_TR) with localedef
    locales
    # Gnumeric's converter (ssconvert): model lists saved as spreadsheet users save them, and the
    # export opened in a spreadsheet, in the import tests (about 15 MB, far lighter than LibreOffice)
    gnumeric
)

qzl_missing_packages() {
    local p
    for p in "${QZL_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || printf '%s\n' "$p"
    done
}

qzl_install_packages() {
    local missing
    missing=$(qzl_missing_packages)
    [ -z "$missing" ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo -n)
        else
            echo "These packages are missing and neither root nor sudo is available:" >&2
            echo "$missing" >&2
            return 1
        fi
    fi
    # shellcheck disable=SC2086
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
    # shellcheck disable=SC2086
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing </dev/null || return 1
}

qzl_build() {
    local top
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    export CCACHE_BASEDIR="$top"
    export CCACHE_NOHASHDIR=1
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    if [ ! -f "$top/build/build.ninja" ]; then
        cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || return 1
    fi
    cmake --build "$top/build" -j"$jobs" || return 1
}

qzl_setup() {
    qzl_install_packages || return 1
    qzl_build
}
