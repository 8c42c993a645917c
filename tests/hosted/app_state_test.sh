#!/usr/bin/env bash
# Applies server/hosted/app_state.sql to a throwaway PostgreSQL cluster shaped like a hosted
# project (the anon and authenticated roles, auth.users, auth.uid() reading the request's user)
# and checks the access rule: a signed-in user reads and writes only their own row, the
# anonymous role nothing.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SQL="$ROOT/server/hosted/app_state.sql"
PG_BIN=${PG_BIN:-$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)}
[ -x "$PG_BIN/initdb" ] || { echo "PostgreSQL server binaries not found (apt install postgresql)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/vantress-pg.XXXXXX)
# PostgreSQL refuses to run as root: run the cluster as the postgres system user then.
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$WORK"
  as_owner() { runuser -u postgres -- "$@"; }
else
  as_owner() { "$@"; }
fi
stop() {
  as_owner "$PG_BIN/pg_ctl" -D "$WORK/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap stop EXIT

as_owner "$PG_BIN/initdb" -D "$WORK/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
as_owner "$PG_BIN/pg_ctl" -D "$WORK/data" -l "$WORK/server.log" -w \
  -o "-c listen_addresses='' -k $WORK -p 54329" start >/dev/null

sql() {
  PGOPTIONS="-c client_min_messages=warning" \
    psql -X -q -At -v ON_ERROR_STOP=1 -h "$WORK" -p 54329 -U postgres -d postgres "$@"
}

FAILURES=0
check() {
  local name=$1 expected=$2 actual=$3
  if [ "$actual" == "$expected" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: expected [$expected], got [$actual]"
    FAILURES=$((FAILURES + 1))
  fi
}

# What a hosted project has before the table exists, including its default grants of new
# tables in public to the API roles (which the script must take back).
sql <<'SQL'
create role anon nologin;
create role authenticated nologin;
create schema auth;
create table auth.users (id uuid primary key, email text);
create function auth.uid() returns uuid language sql stable as $$
  select nullif(current_setting('request.jwt.claim.sub', true), '')::uuid
$$;
grant usage on schema auth to anon, authenticated;
grant usage on schema public to anon, authenticated;
alter default privileges in schema public grant all on tables to anon, authenticated;
SQL

# Applied twice: running it again in the SQL editor must not fail.
sql -f "$SQL"
sql -f "$SQL"

A=aaaaaaaa-0000-4000-8000-000000000001
B=bbbbbbbb-0000-4000-8000-000000000002
sql -c "insert into auth.users values ('$A', 'a@example.com'), ('$B', 'b@example.com')"
sql -c "insert into public.app_state values ('$B', '{\"owner\": \"b\"}', '2026-03-05T10:00:00.000Z')"

# Runs SQL as the API role $1 for the user $2 (empty: no user), as the REST interface does.
# Prints the statement's output, or the error's first line on failure.
as_role() {
  local role=$1 user=$2
  shift 2
  printf '%s\n' "begin;" "set local role $role;" \
    "select set_config('request.jwt.claim.sub', '$user', true) \\g /dev/null" "$*;" "commit;" |
    sql 2>&1 | sed -E 's/^(psql:[^ ]* )?ERROR: *//' | grep -v -E '^(DETAIL|LINE|HINT|  )' || true
}

UPSERT="insert into public.app_state (user_id, state, updated_at) values"
CONFLICT="on conflict (user_id) do update set state = excluded.state, updated_at = excluded.updated_at"

check "A inserts A's row" "" \
  "$(as_role authenticated $A "$UPSERT ('$A', '{\"n\": 1}', '2026-03-05T10:00:00.000Z') $CONFLICT")"
check "A updates A's row through the same upsert" "" \
  "$(as_role authenticated $A "$UPSERT ('$A', '{\"n\": 2}', '2026-03-05T11:30:00.250Z') $CONFLICT")"
check "A reads only A's row, updated_at as sent" "$A|{\"n\": 2}|2026-03-05T11:30:00.250Z" \
  "$(as_role authenticated $A "select user_id, state, updated_at from public.app_state")"
check "A's filter on B's id finds nothing" "" \
  "$(as_role authenticated $A "select state from public.app_state where user_id = '$B'")"
check "A cannot upsert B's row" 'new row violates row-level security policy for table "app_state"' \
  "$(as_role authenticated $A "$UPSERT ('$B', '{\"owner\": \"a\"}', 'x') $CONFLICT")"
check "A cannot update or delete B's row" "0" \
  "$(as_role authenticated $A "with changed as (update public.app_state set state = '{}' where user_id = '$B' returning 1),
    removed as (delete from public.app_state where user_id = '$B' returning 1)
    select (select count(*) from changed) + (select count(*) from removed)")"
check "A cannot move A's row to B" 'new row violates row-level security policy for table "app_state"' \
  "$(as_role authenticated $A "update public.app_state set user_id = '$B' where user_id = '$A'")"
# The compare-and-swap the planner writes with: an update of one's own row only while it still
# holds the updated_at last seen, as the REST interface runs it (UPDATE … WHERE … RETURNING).
SWAP="update public.app_state set state = '{\"n\": 3}', updated_at = '2026-03-05T11:30:00.251Z'"
check "A's swap on the token A saw writes and returns the new token" "2026-03-05T11:30:00.251Z" \
  "$(as_role authenticated $A "$SWAP where user_id = '$A' and updated_at = '2026-03-05T11:30:00.250Z' returning updated_at")"
check "A's second swap on the same (now stale) token matches nothing" "" \
  "$(as_role authenticated $A "$SWAP where user_id = '$A' and updated_at = '2026-03-05T11:30:00.250Z' returning updated_at")"
check "A's swap on B's row and B's token matches nothing" "" \
  "$(as_role authenticated $A "$SWAP where user_id = '$B' and updated_at = '2026-03-05T10:00:00.000Z' returning updated_at")"
check "A's first-write insert is ignored once the row exists" "" \
  "$(as_role authenticated $A "$UPSERT ('$A', '{\"n\": 9}', 'z') on conflict (user_id) do nothing returning updated_at")"
check "A's row holds the swapped document" '{"n": 3}|2026-03-05T11:30:00.251Z' \
  "$(sql -c "select state, updated_at from public.app_state where user_id = '$A'")"
check "a signed-in role without a user sees nothing" "" \
  "$(as_role authenticated "" "select * from public.app_state")"
check "anon cannot read" "permission denied for table app_state" \
  "$(as_role anon "" "select * from public.app_state")"
check "anon cannot write" "permission denied for table app_state" \
  "$(as_role anon "" "$UPSERT ('$A', '{}', 'x') $CONFLICT")"
check "a missing state is refused" 'null value in column "state" of relation "app_state" violates not-null constraint' \
  "$(as_role authenticated $A "$UPSERT ('$A', null, 'x') $CONFLICT")"
check "B's row is unchanged" '{"owner": "b"}|2026-03-05T10:00:00.000Z' \
  "$(sql -c "select state, updated_at from public.app_state where user_id = '$B'")"
sql -c "delete from auth.users where id = '$A'"
check "deleting a user deletes their row" "$B" "$(sql -c "select user_id from public.app_state")"

if [ "$FAILURES" -gt 0 ]; then
  echo "$FAILURES check(s) failed" >&2
  exit 1
fi
