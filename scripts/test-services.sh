#!/usr/bin/env bash
# Starts and stops the services that tests ask for (CTest fixtures):
#
#   test-services.sh start|stop|status x11|pulse|secrets|rtmp|pipewire <state-dir>
#
# Everything a service uses lives in <state-dir>/<service>/: its temporary
# HOME, its private XDG_RUNTIME_DIR (mode 0700), configuration, logs and the
# ids of its processes. On start the script waits until the service answers,
# then writes <state-dir>/<service>.env (KEY=VALUE lines), which the test main
# loads into every test process. Stop ends the processes by their recorded ids,
# then every process that still carries this service's marker variable in its
# environment (children and leftovers of an interrupted run), and removes the
# .env file. Both are idempotent; nothing outside the state dir is touched
# except what the X server itself keeps in /tmp/.X11-unix.
set -euo pipefail

die_usage() {
  echo "usage: $0 start|stop|status x11|pulse|secrets|rtmp|pipewire <state-dir>" >&2
  exit 2
}

[[ $# -eq 3 ]] || die_usage
action=$1
service=$2
case $action in start | stop | status) ;; *) die_usage ;; esac
case $service in x11 | pulse | secrets | rtmp | pipewire) ;; *) die_usage ;; esac

if [[ $action != start && ! -d $3/$service ]]; then
  rm -f -- "$3/$service.env"
  [[ $action == stop ]]
  exit
fi
mkdir -p "$3"
state_dir=$(cd "$3" && pwd -P)
svc_dir=$state_dir/$service
env_file=$state_dir/$service.env
pids_file=$svc_dir/pids
saved_env=$svc_dir/service.env
log_dir=$svc_dir/logs
# Every process started here carries this variable; stop finds them by it.
marker="OLVO_TEST_SERVICE=$svc_dir"
timeout_s=${OLVO_TEST_SERVICE_TIMEOUT:-30}

say() { echo "Olvo: test services: $service: $*"; }
warn() { echo "Olvo: test services: $service: $*" >&2; }

# ---------------------------------------------------------------- processes

# Prints the ids of the live (not zombie) processes that carry the marker.
tagged_pids() {
  local f pid
  for f in $(grep -lzxF -- "$marker" /proc/[0-9]*/environ 2>/dev/null || true); do
    pid=${f#/proc/}
    pid=${pid%/environ}
    is_alive "$pid" && echo "$pid"
  done
  return 0
}

# True when the process exists, is not a zombie and carries the marker (a
# recorded id that was reused by an unrelated process after a crash does not).
is_alive() {
  local pid=$1 stat
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z ]] || return 1
  grep -qzxF -- "$marker" "/proc/$pid/environ" 2>/dev/null
}

recorded_pid() {
  [[ -f $pids_file ]] || return 1
  awk -v n="$1" '$1 == n { print $2 }' "$pids_file"
}

# All recorded processes alive?
all_recorded_alive() {
  [[ -s $pids_file ]] || return 1
  local name pid
  while read -r name pid; do
    is_alive "$pid" || return 1
  done <"$pids_file"
}

service_env=()
runtime_dir=""

# Sets up the clean per-service environment every service process gets.
prepare_service_env() {
  service_env=(
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
    "HOME=$svc_dir/home"
    "XDG_RUNTIME_DIR=$runtime_dir"
    "XDG_CONFIG_HOME=$svc_dir/home/.config"
    "XDG_DATA_HOME=$svc_dir/home/.local/share"
    "XDG_CACHE_HOME=$svc_dir/home/.cache"
    "TMPDIR=$svc_dir/tmp"
    "LANG=C.UTF-8"
    "$marker"
  )
}

# spawn NAME [--stdin TEXT] COMMAND...: starts COMMAND detached (own session,
# clean environment, output into logs/NAME.log) and records its id.
spawn() {
  local name=$1 input="" has_input=0
  shift
  if [[ ${1:-} == --stdin ]]; then
    input=$2 has_input=1
    shift 2
  fi
  if ((has_input)); then
    setsid env -i "${service_env[@]}" "$@" <<<"$input" >>"$log_dir/$name.log" 2>&1 9>&- &
  else
    setsid env -i "${service_env[@]}" "$@" </dev/null >>"$log_dir/$name.log" 2>&1 9>&- &
  fi
  local pid=$! tries=250
  echo "$name $pid" >>"$pids_file"
  # Until env has replaced the forked shell, the process does not carry the
  # marker yet: wait for that (or for an early exit) before anyone checks it.
  while ! is_alive "$pid" && kill -0 "$pid" 2>/dev/null && ((tries-- > 0)); do
    sleep 0.02
  done
}

# Runs a short client command (a readiness check) in the service's
# environment, less the marker, plus NAME=VALUE words before the command.
in_env() {
  local -a client_env=()
  local entry
  for entry in "${service_env[@]}"; do
    [[ $entry == OLVO_TEST_SERVICE=* ]] || client_env+=("$entry")
  done
  env -i "${client_env[@]}" "$@"
}

signal_all() {
  local sig=$1 name pid
  if [[ -f $pids_file ]]; then
    while read -r name pid; do
      if is_alive "$pid"; then kill "-$sig" "$pid" 2>/dev/null || true; fi
    done <"$pids_file"
  fi
  for pid in $(tagged_pids); do
    kill "-$sig" "$pid" 2>/dev/null || true
  done
}

wait_gone() {
  local tenths=$1
  while ((tenths-- > 0)); do
    [[ -z $(tagged_pids) ]] && return 0
    sleep 0.1
  done
  [[ -z $(tagged_pids) ]]
}

# Ends every process of this service: the recorded ones first, then any other
# that carries the marker; TERM, then KILL after five seconds.
stop_processes() {
  signal_all TERM
  if ! wait_gone 50; then
    signal_all KILL
    if ! wait_gone 30; then
      warn "processes still running after SIGKILL: $(tagged_pids | tr '\n' ' ')"
      return 1
    fi
  fi
  rm -f "$pids_file"
}

# ------------------------------------------------------------- directories

# Unix socket paths are limited to 108 bytes. When the state dir is too deep
# for the runtime sockets, the runtime dir moves to a private folder under
# /tmp that the state dir links to and that stop removes again.
make_runtime_dir() {
  local link=$svc_dir/run
  if ((${#link} + 24 <= 100)); then
    mkdir -m 0700 "$link"
    runtime_dir=$link
  else
    runtime_dir=$(mktemp -d /tmp/olvo-svc.XXXXXX)
    chmod 0700 "$runtime_dir"
    ln -s "$runtime_dir" "$link"
  fi
}

resolve_runtime_dir() {
  local link=$svc_dir/run
  if [[ -L $link ]]; then
    runtime_dir=$(readlink "$link")
  else
    runtime_dir=$link
  fi
}

remove_runtime_dir() {
  local link=$svc_dir/run target
  if [[ -L $link ]]; then
    target=$(readlink "$link")
    [[ $target == /tmp/olvo-svc.* ]] && rm -rf -- "$target"
    rm -f -- "$link"
  else
    rm -rf -- "$link"
  fi
}

fresh_dirs() {
  remove_runtime_dir
  rm -rf -- "${svc_dir:?}/home" "${svc_dir:?}/tmp" "${log_dir:?}" "${svc_dir:?}/conf"
  mkdir -p "$svc_dir"
  mkdir -m 0700 "$svc_dir/home" "$svc_dir/tmp"
  mkdir -p "$log_dir" "$svc_dir/conf"
  make_runtime_dir
  rm -f "$pids_file" "$saved_env"
  : >"$pids_file"
}

# ----------------------------------------------------------------- helpers

# wait_for DESCRIPTION COMMAND...: retries COMMAND until it succeeds, failing
# early when a recorded process of the service has died.
wait_for() {
  local what=$1 deadline=$((SECONDS + timeout_s))
  shift
  while ! "$@" >/dev/null 2>&1; do
    if ! all_recorded_alive; then
      startup_failed "a process exited while waiting for $what"
    fi
    if ((SECONDS >= deadline)); then
      startup_failed "$what did not answer within ${timeout_s} s"
    fi
    sleep 0.1
  done
}

startup_failed() {
  warn "failed to start: $1"
  local log
  for log in "$log_dir"/*.log; do
    [[ -s $log ]] || continue
    warn "last lines of $log:"
    tail -n 15 "$log" | sed 's/^/    /' >&2
  done
  stop_processes || true
  remove_runtime_dir
  rm -f "$env_file"
  exit 1
}

# Writes the environment for the tests: to the service dir (kept for an
# idempotent start) and, atomically, to <state-dir>/<service>.env.
publish_env() {
  cat >"$saved_env"
  cp "$saved_env" "$env_file.tmp.$$"
  mv -f "$env_file.tmp.$$" "$env_file"
}

# Value of KEY in the saved environment of the running service.
saved_value() {
  sed -n "s/^$1=//p" "$saved_env" 2>/dev/null | head -n 1
}

tcp_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# ---------------------------------------------------------------------- x11

start_x11() {
  local cookie displayfile=$svc_dir/conf/display display auth=$svc_dir/conf/Xauthority
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # The server reads every cookie in the file whatever display it names; the
  # entry for the real display number is added once the server has chosen it.
  : >"$auth"
  xauth -q -f "$auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
  : >"$displayfile"
  spawn Xvfb Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset \
    -auth "$auth" 3>"$displayfile"
  wait_for "Xvfb's display number" grep -qx '[0-9][0-9]*' "$displayfile"
  display=:$(head -n 1 "$displayfile")
  xauth -q -f "$auth" add "$display" MIT-MAGIC-COOKIE-1 "$cookie"
  wait_for "X server $display" check_x11_at "$display" "$auth"
  publish_env <<EOF
# X server (Xvfb 1920x1080x24) for the tests
DISPLAY=$display
XAUTHORITY=$auth
EOF
  say "Xvfb on $display (pid $(recorded_pid Xvfb))"
}

check_x11_at() {
  in_env DISPLAY="$1" XAUTHORITY="$2" xdpyinfo
}

check_x11() {
  check_x11_at "$(saved_value DISPLAY)" "$(saved_value XAUTHORITY)"
}

# -------------------------------------------------------------------- pulse

start_pulse() {
  local socket=$runtime_dir/pulse/native conf=$svc_dir/conf
  mkdir -m 0700 "$runtime_dir/pulse"
  # The protocol module comes last: once the socket answers, the sinks and
  # the defaults are in place.
  cat >"$conf/server.pa" <<EOF
load-module module-null-sink sink_name=desktop rate=48000 channels=2 sink_properties=device.description=Desktop
load-module module-null-sink sink_name=virtual_mic rate=48000 channels=2 sink_properties=device.description=Virtual_Microphone_Input
load-module module-remap-source master=virtual_mic.monitor source_name=virtual_microphone source_properties=device.description=Virtual_Microphone
set-default-sink desktop
set-default-source virtual_microphone
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
EOF
  cat >"$conf/client.conf" <<EOF
autospawn = no
default-server = unix:$socket
EOF
  # The sound server renders on time while a parallel test run loads every
  # processor, as a desktop's server does with its raised priority: tests
  # measure clocks that follow what the server has rendered. Where raising
  # is not allowed the server goes on at normal priority.
  spawn pulseaudio pulseaudio -n -F "$conf/server.pa" --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --realtime=yes --high-priority=yes --log-target=stderr
  wait_for "PulseAudio at $socket" check_pulse_at "unix:$socket" "$conf/client.conf"
  # An idle null sink renders up to 2 s of silence ahead, which delays the
  # first sound of every new stream; a silent low-latency stream on each sink
  # keeps them in step with the wall clock.
  local sink
  for sink in desktop virtual_mic; do
    spawn "keepalive-$sink" sh -c "exec pacat --playback --raw --device=$sink --latency-msec=20 \
      --server=unix:$socket --client-name=keepalive </dev/zero"
  done
  publish_env <<EOF
# PulseAudio with two null sinks: "desktop" (default sink; its monitor is the
# desktop audio) and "virtual_mic", whose monitor is the source
# "virtual_microphone" (default source). Anonymous access, no cookie.
PULSE_SERVER=unix:$socket
PULSE_CLIENTCONFIG=$conf/client.conf
EOF
  say "PulseAudio at unix:$socket (pid $(recorded_pid pulseaudio))"
}

check_pulse_at() {
  local info
  info=$(in_env PULSE_SERVER="$1" PULSE_CLIENTCONFIG="$2" pactl info) || return 1
  grep -qx 'Default Sink: desktop' <<<"$info" &&
    grep -qx 'Default Source: virtual_microphone' <<<"$info"
}

check_pulse() {
  check_pulse_at "$(saved_value PULSE_SERVER)" "$(saved_value PULSE_CLIENTCONFIG)"
}

# ------------------------------------------------------------------ secrets

# Starts a D-Bus session bus of our own with no activatable services, so
# that only what a service starts here can own a name on it, and adds its
# address to the service environment.
start_session_bus() {
  local conf=$svc_dir/conf bus=$runtime_dir/bus address
  mkdir -p "$conf/services"
  cat >"$conf/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$conf/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  : >"$conf/bus-address"
  spawn dbus-daemon dbus-daemon --config-file="$conf/session.conf" --nofork \
    --print-address=3 3>"$conf/bus-address"
  wait_for "the D-Bus session bus" grep -q '^unix:' "$conf/bus-address"
  address=$(head -n 1 "$conf/bus-address")
  service_env+=("DBUS_SESSION_BUS_ADDRESS=$address")
}

start_secrets() {
  local address
  # Nothing but the keyring started here can own the Secret Service name.
  start_session_bus
  address=$(head -n 1 "$svc_dir/conf/bus-address")
  # The password on standard input unlocks the login keyring, creating it
  # (as the default collection) in the temporary HOME.
  spawn gnome-keyring-daemon --stdin "olvo-test-keyring" \
    gnome-keyring-daemon --foreground --unlock --components=secrets
  wait_for "the Secret Service on $address" check_secrets_at "$address"
  publish_env <<EOF
# D-Bus session bus with gnome-keyring's Secret Service; the default
# collection "login" is unlocked.
DBUS_SESSION_BUS_ADDRESS=$address
EOF
  say "Secret Service on $address (bus pid $(recorded_pid dbus-daemon), keyring pid $(recorded_pid gnome-keyring-daemon))"
}

# Stores, reads back and clears a probe secret in the default collection.
check_secrets_at() {
  local address=$1 probe got
  probe="probe-$$-$RANDOM"
  in_env DBUS_SESSION_BUS_ADDRESS="$address" dbus-send --session --print-reply \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets | grep -q 'boolean true' || return 1
  printf '%s' "$probe" | in_env DBUS_SESSION_BUS_ADDRESS="$address" \
    timeout 10 secret-tool store --label="Olvo test services probe" olvo-test-services probe || return 1
  got=$(in_env DBUS_SESSION_BUS_ADDRESS="$address" timeout 10 secret-tool lookup olvo-test-services probe) || return 1
  in_env DBUS_SESSION_BUS_ADDRESS="$address" timeout 10 secret-tool clear olvo-test-services probe || return 1
  [[ $got == "$probe" ]]
}

check_secrets() {
  check_secrets_at "$(saved_value DBUS_SESSION_BUS_ADDRESS)"
}

# --------------------------------------------------------------------- rtmp

make_certificates() {
  local tls=$1
  mkdir -p "$tls"
  (
    cd "$tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout ca.key -out ca.pem -days 30 -subj "/CN=Olvo Test Services CA" \
      -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout server.key -out server.csr -subj "/CN=localhost"
    printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1" \
      "basicConstraints=critical,CA:FALSE" \
      "keyUsage=critical,digitalSignature" \
      "extendedKeyUsage=serverAuth" >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
      -out server.pem -days 30 -extfile server.ext
    chmod 0600 ca.key server.key
  ) >"$log_dir/openssl.log" 2>&1 || startup_failed "openssl could not make the test certificates"
}

# Three distinct loopback ports nothing answers on, outside the range the
# kernel hands out for outgoing connections.
pick_ports() {
  local -a ports=()
  local p
  while ((${#ports[@]} < 3)); do
    p=$((20000 + RANDOM % 12000))
    [[ " ${ports[*]} " == *" $p "* ]] && continue
    tcp_open "$p" && continue
    ports+=("$p")
  done
  echo "${ports[@]}"
}

write_nginx_conf() {
  local rtmp=$1 rtmps=$2 http=$3 conf=$svc_dir/conf root=$svc_dir
  cat >"$conf/nginx.conf" <<EOF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
load_module /usr/lib/nginx/modules/ngx_stream_module.so;
# One process: a master would overwrite its environment with its title, and
# its workers would outlive it if it were killed.
daemon off;
master_process off;
pid $root/conf/nginx.pid;
lock_file $root/conf/nginx.lock;
error_log $log_dir/error.log info;
events { worker_connections 256; }

rtmp {
  access_log $log_dir/rtmp-access.log;
  server {
    listen 127.0.0.1:$rtmp;
    chunk_size 4096;
    application live { live on; }
    application record {
      live on;
      record all;
      record_path $root/recordings;
      record_unique on;
    }
    application refuse {
      live on;
      deny publish all;
    }
  }
}

stream {
  server {
    listen 127.0.0.1:$rtmps ssl;
    ssl_certificate $root/tls/server.pem;
    ssl_certificate_key $root/tls/server.key;
    proxy_pass 127.0.0.1:$rtmp;
  }
}

http {
  access_log $log_dir/http-access.log;
  client_body_temp_path $root/tmp/body;
  proxy_temp_path $root/tmp/proxy;
  fastcgi_temp_path $root/tmp/fastcgi;
  uwsgi_temp_path $root/tmp/uwsgi;
  scgi_temp_path $root/tmp/scgi;
  server {
    listen 127.0.0.1:$http;
    location = /stat { rtmp_stat all; }
  }
}
EOF
}

check_rtmp_at() {
  local rtmp=$1 rtmps=$2 http=$3 ca=$4 reply
  tcp_open "$rtmp" || return 1
  reply=$(
    exec 3<>"/dev/tcp/127.0.0.1/$http" || exit 1
    printf 'GET /stat HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
    timeout 5 cat <&3
  ) || return 1
  [[ $reply == "HTTP/1.1 200"* && $reply == *"<rtmp>"* ]] || return 1
  in_env timeout 10 openssl s_client -connect "127.0.0.1:$rtmps" -servername localhost \
    -CAfile "$ca" -verify_return_error -verify_hostname localhost </dev/null
}

check_rtmp() {
  check_rtmp_at "$(saved_value OLVO_TEST_RTMP_PORT)" "$(saved_value OLVO_TEST_RTMPS_PORT)" \
    "$(saved_value OLVO_TEST_RTMP_HTTP_PORT)" "$(saved_value OLVO_TEST_RTMP_CA)"
}

start_rtmp() {
  local attempt ports rtmp rtmps http record_dir=$svc_dir/recordings
  rm -rf -- "$record_dir" "$svc_dir/tls"
  mkdir -p "$record_dir"
  make_certificates "$svc_dir/tls"
  for attempt in 1 2 3 4 5; do
    read -r rtmp rtmps http <<<"$(pick_ports)"
    write_nginx_conf "$rtmp" "$rtmps" "$http"
    spawn nginx nginx -p "$svc_dir" -c "$svc_dir/conf/nginx.conf" -e "$log_dir/error.log"
    # A port taken between the pick and the bind makes nginx exit: pick again.
    local deadline=$((SECONDS + timeout_s))
    while ((SECONDS < deadline)); do
      if ! all_recorded_alive; then
        break
      fi
      if check_rtmp_at "$rtmp" "$rtmps" "$http" "$svc_dir/tls/ca.pem" >/dev/null 2>&1; then
        break 2
      fi
      sleep 0.1
    done
    if all_recorded_alive; then
      startup_failed "nginx did not answer within ${timeout_s} s"
    fi
    if ! grep -q 'Address already in use' "$log_dir/error.log" "$log_dir/nginx.log" 2>/dev/null || ((attempt == 5)); then
      startup_failed "nginx exited"
    fi
    warn "port taken, trying other ports"
    stop_processes || true
    : >"$pids_file"
  done
  publish_env <<EOF
# nginx RTMP ingest on 127.0.0.1 (stat page: http://127.0.0.1:$http/stat)
# applications: "live" (live only), "record" (records every stream as FLV
# into OLVO_TEST_RTMP_RECORD_DIR, named <stream>-<unix time>.flv),
# "refuse" (refuses every publish). RTMPS on OLVO_TEST_RTMPS_PORT terminates
# TLS (certificate for localhost and 127.0.0.1, signed by OLVO_TEST_RTMP_CA)
# and forwards to the RTMP port.
OLVO_TEST_RTMP_PORT=$rtmp
OLVO_TEST_RTMPS_PORT=$rtmps
OLVO_TEST_RTMP_HTTP_PORT=$http
OLVO_TEST_RTMP_CA=$svc_dir/tls/ca.pem
OLVO_TEST_RTMP_RECORD_DIR=$record_dir
EOF
  say "nginx on 127.0.0.1 rtmp $rtmp, rtmps $rtmps, http $http (pid $(recorded_pid nginx))"
}

# ----------------------------------------------------------------- pipewire

# WirePlumber without its device monitors: its policy links the tests'
# streams, and no sound card or camera of the machine is touched.
write_wireplumber_conf() {
  local dir=$svc_dir/home/.config/wireplumber
  mkdir -p "$dir/main.lua.d" "$dir/bluetooth.lua.d"
  cat >"$dir/main.lua.d/90-enable-all.lua" <<EOF
load_module("metadata")
default_access.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
EOF
  : >"$dir/bluetooth.lua.d/90-enable-all.lua"
}

start_pipewire() {
  local address socket=$runtime_dir/pipewire-0
  # The screen-sharing tests put their own portal on this bus.
  start_session_bus
  address=$(head -n 1 "$svc_dir/conf/bus-address")
  write_wireplumber_conf
  spawn pipewire pipewire
  wait_for "PipeWire at $socket" check_pipewire_at "$runtime_dir"
  spawn wireplumber wireplumber
  wait_for "WirePlumber on PipeWire at $socket" check_wireplumber_at "$runtime_dir"
  publish_env <<EOF
# PipeWire (PIPEWIRE_RUNTIME_DIR/pipewire-0) with WirePlumber's linking
# policy and no devices; a D-Bus session bus without a screen-sharing
# portal (the tests bring their own).
PIPEWIRE_RUNTIME_DIR=$runtime_dir
DBUS_SESSION_BUS_ADDRESS=$address
EOF
  say "PipeWire in $runtime_dir (pid $(recorded_pid pipewire), session manager pid $(recorded_pid wireplumber), bus $address)"
}

check_pipewire_at() {
  in_env PIPEWIRE_RUNTIME_DIR="$1" timeout 5 pw-cli info 0
}

check_wireplumber_at() {
  in_env PIPEWIRE_RUNTIME_DIR="$1" timeout 5 pw-cli ls Client | grep -q 'application.name = "WirePlumber"'
}

check_pipewire() {
  local dir
  dir=$(saved_value PIPEWIRE_RUNTIME_DIR)
  check_pipewire_at "$dir" && check_wireplumber_at "$dir"
}

# ------------------------------------------------------------------ actions

running_and_answering() {
  all_recorded_alive && [[ -s $saved_env ]] || return 1
  resolve_runtime_dir
  prepare_service_env
  "check_$service" >/dev/null 2>&1
}

do_start() {
  if running_and_answering; then
    cp "$saved_env" "$env_file.tmp.$$"
    mv -f "$env_file.tmp.$$" "$env_file"
    return 0
  fi
  # Leftovers of an interrupted run: stale ids, processes, sockets.
  rm -f "$env_file"
  stop_processes || startup_failed "could not end the processes of an earlier run"
  fresh_dirs
  prepare_service_env
  "start_$service"
}

do_stop() {
  rm -f "$env_file"
  [[ -d $svc_dir ]] || return 0
  local had
  had=$(tagged_pids | tr '\n' ' ')
  stop_processes || exit 1
  remove_runtime_dir
  rm -f "$saved_env"
  [[ -n $had ]] && say "stopped (pids ${had% })"
  return 0
}

do_status() {
  if running_and_answering; then
    say "running"
  else
    say "not running"
    return 1
  fi
}

mkdir -p "$svc_dir"
exec 9>"$state_dir/.$service.lock"
flock -w 120 9 || {
  warn "another start or stop of this service is still running"
  exit 1
}
"do_$action"
