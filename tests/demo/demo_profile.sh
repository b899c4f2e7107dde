#!/usr/bin/env bash
# demo_profile.sh ROOT BIN: runs ROOT/scripts/run's demo with the programs in BIN, in a fake home
# that holds a real installation's profile (configuration without a platform, settings files,
# cache database, cookie jar). The demo must keep everything in its own profile and leave the
# fake home exactly as it was; a second demo at the same time is turned away; an interrupt, like
# Ctrl-C in a terminal, leaves nothing running; a later run reuses the demo profile.
set -euo pipefail
root=$1
bin=$2
id=com.quillmoor.tessaly
for tool in Xvfb xauth dbus-daemon dbus-send gnome-keyring-daemon flock setsid perl; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
home="$work/home"
demo="$work/demo"
run=
cleanup() {
    [[ -z "$run" ]] || kill -TERM -- "-$run" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- output of scripts/run:" >&2; cat "$work"/run*.out >&2 || true; exit 1; }

# The real installation: a configuration without "apiBaseUrl" (so the demo runs), settings,
# a cache file and cookies, all dated in the past.
mkdir -p "$home/.config/$id" "$home/.local/share/$id" "$home/.cache/$id"
printf '{\n  "helpPageUrl": "https://example.org/help/"\n}\n' >"$home/.config/$id/config.json"
printf '{\n  "badgeSettings": {"templateId": "modern"}\n}\n' >"$home/.local/share/$id/badge-settings.json"
printf '{\n  "onboarding": {"completed": true, "qzSkipped": true}\n}\n' >"$home/.local/share/$id/onboarding.json"
printf 'the real cache' >"$home/.config/$id/tessaly.db"
printf 'the real cookies' >"$home/.cache/$id/.cookies"
find "$home" -exec touch -h -d '2020-01-02 03:04:05' {} +
snapshot() { (cd "$home" && find . -printf '%p %y %s %T@ %m\n' | sort); }
before=$(snapshot)

# Starts scripts/run in a session of its own (as a terminal would) and waits for the demo's
# instructions and the application's cache database. Sets `run`.
start_demo() {
    local out=$1
    # A program started in the background ignores SIGINT; a terminal's foreground job does not.
    env -i PATH="$PATH" HOME="$home" LANG=C.UTF-8 TESSALY_BIN="$bin" TESSALY_DEMO_DIR="$demo" \
        setsid perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' "$root/scripts/run" >"$out" 2>&1 </dev/null &
    run=$!
    for _ in $(seq 600); do
        if grep -q 'Ctrl-C stops the demo' "$out" && [[ -s "$demo/config/$id/tessaly.db" ]]; then
            return 0
        fi
        kill -0 "$run" 2>/dev/null || fail "scripts/run ended early"
        sleep 0.1
    done
    fail "the demo did not come up within a minute"
}

# Stops the demo with SIGNAL sent as SCOPE ("group": the whole process group, as Ctrl-C does;
# "script": the script alone, as kill does) and checks that none of its processes is left.
stop_demo() {
    local signal=$1 scope=$2 started
    started=$(ps -o pid= -s "$run" | tr -d ' ' | sort)
    [[ $(wc -l <<<"$started") -ge 5 ]] || fail "expected the stand-ins, bus, keyring, Xvfb and app: $started"
    if [[ $scope == group ]]; then kill "-$signal" -- "-$run"; else kill "-$signal" "$run"; fi
    for _ in $(seq 150); do
        kill -0 "$run" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$run" 2>/dev/null && fail "scripts/run did not end on SIG$signal"
    sleep 0.5
    local left
    left=$(for pid in $started; do ps -o pid=,args= -p "$pid" || true; done)
    [[ -z "$left" ]] || fail "left running after SIG$signal: $left"
    run=
}

start_demo "$work/run1.out"
grep -q 'organiser@demo.test / demo1234' "$work/run1.out" || fail "no demo sign-in shown"
grep -q 'code 123456' "$work/run1.out" || fail "no second-factor code shown"
grep -q "$demo/print-jobs" "$work/run1.out" || fail "no folder of printed badges shown"
grep -q '"credentialServiceName": "com.quillmoor.tessaly.demo"' "$demo/config/$id/config.json" ||
    fail "the demo configuration names no credential service of its own"
[[ -s "$demo/config/$id/qz-certificate.pem" ]] || fail "no certificate in the demo profile"
ls "$demo"/data/keyrings/*.keyring >/dev/null 2>&1 || fail "no keyring in the demo profile"

# A second demo at the same time is turned away, and says how to stop the first.
status=0
env -i PATH="$PATH" HOME="$home" LANG=C.UTF-8 TESSALY_BIN="$bin" TESSALY_DEMO_DIR="$demo" \
    "$root/scripts/run" >"$work/run-second.out" 2>&1 </dev/null || status=$?
[[ $status -ne 0 ]] || fail "a second demo started"
grep -q 'already running' "$work/run-second.out" || fail "the second demo did not say why it stopped"
grep -q "kill $run" "$work/run-second.out" || fail "the second demo did not say how to stop the first"

stop_demo INT group
certificate=$(sha256sum <"$demo/config/$id/qz-certificate.pem")

# Again over the same profile: the certificate is kept; ended by SIGTERM to the script alone.
start_demo "$work/run2.out"
[[ $(sha256sum <"$demo/config/$id/qz-certificate.pem") == "$certificate" ]] || fail "the demo profile was made anew"
stop_demo TERM script

after=$(snapshot)
if [[ "$before" != "$after" ]]; then
    diff <(echo "$before") <(echo "$after") >&2 || true
    fail "the demo changed the fake home"
fi
echo "demo profile kept apart; nothing left running"
