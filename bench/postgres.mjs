// A throwaway PostgreSQL cluster for benchmarks: initdb in a temporary directory, the server on a
// Unix socket there only (as root, as the postgres system user, since the server refuses root).
import { execFileSync } from "node:child_process";
import { chownSync, existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir, userInfo } from "node:os";
import { join } from "node:path";

function serverBinaries() {
  const versions = existsSync("/usr/lib/postgresql") ? readdirSync("/usr/lib/postgresql") : [];
  const found = versions
    .map((version) => `/usr/lib/postgresql/${version}/bin`)
    .filter((bin) => existsSync(`${bin}/initdb`))
    .sort((a, b) => a.localeCompare(b, undefined, { numeric: true }))
    .at(-1);
  if (!found) throw new Error("PostgreSQL server binaries not found (apt install postgresql)");
  return found;
}

export function startPostgres(port = 54332) {
  const bin = serverBinaries();
  const directory = mkdtempSync(join(tmpdir(), "vantress-bench-pg-"));
  const root = userInfo().uid === 0;
  if (root) {
    const owner = Number(execFileSync("id", ["-u", "postgres"]).toString().trim());
    const group = Number(execFileSync("id", ["-g", "postgres"]).toString().trim());
    chownSync(directory, owner, group);
  }
  const asOwner = (program, args) =>
    root
      ? execFileSync("runuser", ["-u", "postgres", "--", program, ...args], { stdio: "ignore" })
      : execFileSync(program, args, { stdio: "ignore" });
  const data = join(directory, "data");
  asOwner(`${bin}/initdb`, ["-D", data, "-U", "postgres", "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8"]);
  asOwner(`${bin}/pg_ctl`, [
    "-D",
    data,
    "-l",
    join(directory, "server.log"),
    "-w",
    "-o",
    `-c listen_addresses='' -k ${directory} -p ${port}`,
    "start",
  ]);
  let databases = 0;
  return {
    newDatabase() {
      const name = `bench${++databases}`;
      execFileSync(
        "psql",
        ["-X", "-q", "-h", directory, "-p", String(port), "-U", "postgres", "-c", `CREATE DATABASE ${name}`],
        {
          stdio: "ignore",
        },
      );
      return `postgresql:///${name}?host=${directory}&port=${port}&user=postgres`;
    },
    stop() {
      try {
        asOwner(`${bin}/pg_ctl`, ["-D", data, "-m", "immediate", "stop"]);
      } finally {
        rmSync(directory, { recursive: true, force: true });
      }
    },
  };
}
