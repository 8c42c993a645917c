-- The planner's table on a hosted project: one state document per user, readable and writable
-- only by that user. Run it once in the project's SQL editor (running it again is harmless).
--
-- updated_at is text, not a timestamp: the planner writes its own clock as ISO 8601 UTC text
-- and compares the value it reads back as text, so it must come back exactly as it was sent.

create table if not exists public.app_state (
  user_id uuid primary key references auth.users (id) on delete cascade,
  state jsonb not null,
  updated_at text not null
);

alter table public.app_state enable row level security;

-- New tables in public are open to every API role by default; only signed-in users get in here.
revoke all on table public.app_state from public, anon, authenticated;
grant select, insert, update, delete on table public.app_state to authenticated;

drop policy if exists "app_state: read own row" on public.app_state;
drop policy if exists "app_state: insert own row" on public.app_state;
drop policy if exists "app_state: update own row" on public.app_state;
drop policy if exists "app_state: delete own row" on public.app_state;

create policy "app_state: read own row" on public.app_state
  for select to authenticated
  using ((select auth.uid()) = user_id);

create policy "app_state: insert own row" on public.app_state
  for insert to authenticated
  with check ((select auth.uid()) = user_id);

create policy "app_state: update own row" on public.app_state
  for update to authenticated
  using ((select auth.uid()) = user_id)
  with check ((select auth.uid()) = user_id);

create policy "app_state: delete own row" on public.app_state
  for delete to authenticated
  using ((select auth.uid()) = user_id);
