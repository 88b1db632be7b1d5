# Sourced by the end-to-end scripts after they set exe and artifacts: runs the
# script again inside a fresh Xvfb server, and gives it a scratch folder ($work,
# removed at exit, killing $app_pid if set) with a home folder that has never seen
# the program and a private runtime folder.
if [[ -z "${DISPLAY:-}" || "${MURKGLASS_E2E_INNER:-}" != 1 ]]; then
    export MURKGLASS_E2E_INNER=1
    exec xvfb-run -a -s '-screen 0 1280x800x24' "$0" "$@"
fi
unset QT_QPA_PLATFORM

work=$(mktemp -d)
app_pid=
cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
