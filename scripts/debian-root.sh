# shellcheck shell=bash
# Fresh Debian roots made with debootstrap, for scripts/fresh-root and
# scripts/menu-root (sourced by both; needs root and debootstrap).
#
# A root gets apt's configuration from this machine (proxy and other
# settings); its sources are this machine's when the root is of the
# machine's own release, and otherwise name the same mirrors for the
# root's release. The machine's own sources are never changed.

# shellcheck source=/dev/null # the machine's own
machine_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

# The URIs of the machine's apt sources of type deb, one a line, for the
# Debian archive ("archive") or its security archive ("security").
machine_mirrors() {
  local kind=$1
  shopt -s nullglob
  local deb822=(/etc/apt/sources.list.d/*.sources) one_line=(/etc/apt/sources.list.d/*.list)
  shopt -u nullglob
  [ ! -f /etc/apt/sources.list ] || one_line=(/etc/apt/sources.list "${one_line[@]}")
  {
    if [ ${#deb822[@]} -gt 0 ]; then
      awk -v RS= '
        {
          delete field
          n = split($0, lines, "\n")
          for (i = 1; i <= n; i++) {
            if (lines[i] ~ /^#/ || lines[i] !~ /^[A-Za-z-]+:/) continue
            key = tolower(substr(lines[i], 1, index(lines[i], ":") - 1))
            field[key] = " " substr(lines[i], index(lines[i], ":") + 1) " "
          }
          if (field["types"] ~ / deb / && field["enabled"] !~ /no/) {
            split(field["uris"], uris, " ")
            split(field["suites"], suites, " ")
            print uris[1], suites[1]
          }
        }' "${deb822[@]}"
    fi
    if [ ${#one_line[@]} -gt 0 ]; then
      sed 's/\[[^]]*\]//' "${one_line[@]}" | awk '$1 == "deb" { print $2, $3 }'
    fi
  } | awk -v kind="$kind" -v codename="$machine_codename" '
      { security = ($2 ~ /-security$/) }
      index($2, codename) == 1 && (kind == "security") == security { print $1 }'
}

# make_debian_root ROOT CODENAME PACKAGE,...: debootstrap's minbase of the
# release CODENAME with the packages named, apt's configuration and the name
# servers. Its log goes to ROOT.debootstrap.log.
make_debian_root() {
  local root=$1 codename=$2 include=$3 mirror security
  mirror=$(machine_mirrors archive | head -n 1)
  if [ -z "$mirror" ]; then
    echo "no Debian source for $machine_codename in apt's sources (/etc/apt/sources.list.d/*.sources, *.list or /etc/apt/sources.list)" >&2
    return 1
  fi
  security=$(machine_mirrors security | head -n 1)
  # debootstrap reads its proxy from the environment; apt's configuration may name one.
  local apt_proxy=
  eval "$(apt-config shell apt_proxy Acquire::http::Proxy)"
  mkdir -p "$root"
  if ! http_proxy=${apt_proxy:-${http_proxy:-}} debootstrap --variant=minbase --include="$include" \
      "$codename" "$root" "$mirror" > "$root.debootstrap.log" 2>&1; then
    tail -n 30 "$root.debootstrap.log" >&2
    echo "debootstrap of $codename failed (its log above, all of it in $root.debootstrap.log)" >&2
    return 1
  fi
  rm -f "$root/etc/apt/sources.list"
  if [ "$codename" = "$machine_codename" ]; then
    # The machine's apt as it stands, the keyrings that its sources name included.
    cp -a /etc/apt/. "$root/etc/apt/"
    local sources=() file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
      [ ! -f "$file" ] || sources+=("$file")
    done
    cat "${sources[@]}" < /dev/null | { grep -ioE '(signed-by: *|signed-by=)/[^] ]+' || true; } |
      sed 's/^[^/]*//' | sort -u |
      while read -r keyring; do
        if [ -f "$keyring" ] && [ ! -e "$root$keyring" ]; then
          mkdir -p "$(dirname "$root$keyring")"
          cp "$keyring" "$root$keyring"
        fi
      done
  else
    # The settings made on this machine (a proxy, say), not those that its
    # packages bring, which the root's packages bring in their own release's
    # form; and the same mirrors for the root's own release.
    local setting
    for setting in /etc/apt/apt.conf.d/*; do
      [ ! -f "$setting" ] || dpkg-query --search "$setting" > /dev/null 2>&1 ||
        cp -a "$setting" "$root/etc/apt/apt.conf.d/"
    done
    {
      echo "deb $mirror $codename main"
      echo "deb $mirror $codename-updates main"
      [ -z "$security" ] || echo "deb $security $codename-security main"
    } > "$root/etc/apt/sources.list"
  fi
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}
