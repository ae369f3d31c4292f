#!/usr/bin/env bash
# Registers FreeTDS under the ODBC driver name "SQL SERVER", the name the library's connection
# text asks for, unless a driver of that name already exists. Safe to run again.
set -euo pipefail

if ! command -v odbcinst >/dev/null 2>&1; then
    echo "configure-odbc: odbcinst not found (package unixodbc); skipped" >&2
    exit 0
fi
if odbcinst -q -d -n "SQL SERVER" >/dev/null 2>&1; then
    exit 0
fi

driver=""
for candidate in /usr/lib/*/odbc/libtdsodbc.so /usr/lib/odbc/libtdsodbc.so; do
    if [[ -e "$candidate" ]]; then driver="$candidate"; break; fi
done
if [[ -z "$driver" ]]; then
    echo "configure-odbc: FreeTDS driver libtdsodbc.so not found (package tdsodbc); skipped" >&2
    exit 0
fi

template="$(mktemp)"
trap 'rm -f "$template"' EXIT
cat >"$template" <<INI
[SQL SERVER]
Description=SQL Server through FreeTDS
Driver=$driver
INI
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
$sudo odbcinst -i -d -f "$template" >/dev/null
echo "configure-odbc: registered FreeTDS as ODBC driver \"SQL SERVER\""
