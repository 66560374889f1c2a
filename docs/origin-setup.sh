#!/bin/sh
# Sets up origin for a team on its server: the account, the bare repository
# with a first main branch, git-quill-guard as its two hooks, and the server
# that tells the users apart. Run it as root with "ssh" or "http" as argument.
# Each user hands in one file, named after the user's reviewer name (jdoe,
# not "Jane Doe"): NAME.pub, the user's public ssh key, or NAME.hash, what
# "openssl passwd -6" printed for the user's password.
set -eu
transport=${1:-}
account=${ACCOUNT:-git}             # owns origin; ssh logins and the web server
root=${ROOT:-/srv/git}              # its home, where the repositories live
repository=$root/${PROJECT:-project}.git
users=${USERS:-/root/quill-users}   # the files the users handed in
maintainer=${MAINTAINER:-alice}     # may land and close
sshd_config=${SSHD_CONFIG:-/etc/ssh/sshd_config}
lighttpd_config=${LIGHTTPD_CONFIG:-/etc/lighttpd/git.conf}
certificate=${CERTIFICATE:-/etc/lighttpd/server.pem}  # key and certificate
port=${PORT:-443}

# The account, without a password. sshd runs each key's forced command
# with the account's login shell, which must be a POSIX shell.
if ! id "$account" >/dev/null 2>&1; then
    adduser --system --group --disabled-password --shell /bin/sh \
        --home "$root" "$account"
fi

# origin, with a first commit on main: land never creates a branch. Git run
# as root must be told that a rerun may use the account's repository.
git init --quiet --bare "$repository"
origin() { git -c safe.directory="$repository" -C "$repository" "$@"; }
origin symbolic-ref HEAD refs/heads/main
# Keeps each branch's old values: the site built in origin (html --here)
# finds there the exact base of a series landed by fast-forward.
origin config core.logAllRefUpdates true
if ! origin rev-parse --verify --quiet main >/dev/null; then
    empty=$(origin mktree </dev/null)
    first=$(origin -c user.name=origin -c user.email=origin@localhost \
        commit-tree -m "Start" "$empty")
    origin update-ref refs/heads/main "$first" ""
fi
guard=$(command -v git-quill-guard)
ln -sf "$guard" "$repository/hooks/pre-receive"
ln -sf "$guard" "$repository/hooks/reference-transaction"
origin config quill.guard.maintainer "$maintainer"

reviewer_name() {
    name=$(basename "$1" "$2")
    git check-ref-format "refs/notes/reviews/$name" ||
        { echo "not a reviewer name: $name" >&2; exit 1; }
}

if [ "$transport" = ssh ]; then
    # One line per key: its forced command names the key's user and hands
    # the client's command to git-shell, which runs git's transport and
    # nothing else; "restrict" takes terminals and forwarding away.
    mkdir -p "$root/.ssh" "$root/git-shell-commands"
    for key in "$users"/*.pub; do
        reviewer_name "$key" .pub
        printf 'command="env QUILL_USER=%s git-shell -c \\"$SSH_ORIGINAL_COMMAND\\"",restrict %s\n' \
            "$name" "$(cat "$key")"
    done >"$root/.ssh/authorized_keys.new"
    chmod 700 "$root/.ssh"                     # sshd ignores keys that others
    chmod 600 "$root/.ssh/authorized_keys.new" # could write (StrictModes)
    # Only a whole new file replaces the keys that work now.
    mv "$root/.ssh/authorized_keys.new" "$root/.ssh/authorized_keys"
    # "ssh git@server whoami" answers with the name that a key maps to.
    printf '#!/bin/sh\necho "$QUILL_USER"\n' >"$root/git-shell-commands/whoami"
    chmod 755 "$root/git-shell-commands/whoami"
    origin config quill.guard.identityVariable QUILL_USER
    # sshd started as root refuses to run without its privilege separation
    # directory, which only its service makes: a machine whose sshd never
    # ran as a service (a container, a fresh box) lacks it.
    [ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
    # Git's protocol version 2 (objects by ID) needs GIT_PROTOCOL. Appended
    # to sshd's configuration: the Match block must come last.
    grep -qx 'AcceptEnv GIT_PROTOCOL' "$sshd_config" || cat >>"$sshd_config" <<EOF
AcceptEnv GIT_PROTOCOL
Match User $account
    AuthenticationMethods publickey
    DisableForwarding yes
    PermitTTY no
EOF
elif [ "$transport" = http ]; then
    # lighttpd reads the passwords as the account, on every request.
    htpasswd=$(dirname "$lighttpd_config")/git.htpasswd
    for hash in "$users"/*.hash; do
        reviewer_name "$hash" .hash
        printf '%s:%s\n' "$name" "$(cat "$hash")"
    done >"$htpasswd.new"
    chgrp "$(id -g "$account")" "$htpasswd.new"
    chmod 640 "$htpasswd.new"
    mv "$htpasswd.new" "$htpasswd"
    origin config quill.guard.identityVariable REMOTE_USER
    # git http-backend takes pushes from authenticated users only (leave
    # http.receivepack unset) and hands REMOTE_USER on to the hook. Basic
    # authentication sends the password with every request: HTTPS only.
    cat >"$lighttpd_config" <<EOF
server.modules = ("mod_openssl", "mod_alias", "mod_auth", "mod_authn_file", "mod_cgi", "mod_setenv")
server.port = $port
server.username = "$account"
server.groupname = "$account"
server.document-root = "/var/www/html"
ssl.engine = "enable"
ssl.pemfile = "$certificate"
auth.backend = "htpasswd"
auth.backend.htpasswd.userfile = "$htpasswd"
auth.require = ("/git/" => ("method" => "basic", "realm" => "git", "require" => "valid-user"))
alias.url = ("/git" => "$(git --exec-path)/git-http-backend")
\$HTTP["url"] =~ "^/git/" {
    cgi.assign = ("" => "")
    setenv.add-environment = ("GIT_PROJECT_ROOT" => "$root", "GIT_HTTP_EXPORT_ALL" => "1")
}
EOF
else
    echo "usage: origin-setup.sh ssh|http" >&2
    exit 1
fi
chown -R "$account:" "$root"
