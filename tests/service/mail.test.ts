import { createServer, type Server, type Socket } from "node:net";
import { afterAll, beforeAll, expect, it } from "vitest";
import { makeClient } from "./client";
import { startSyncService, type SyncService } from "./startService";

// A minimal SMTP relay on loopback that records what the service sends through libcurl.
type Received = { auth: string; from: string; to: string[]; data: string };
const received: Received[] = [];
let relay: Server;
let relayPort = 0;

function serve(socket: Socket) {
  let buffer = "";
  let inData = false;
  let awaitingCredentials = false;
  let current: Received = { auth: "", from: "", to: [], data: "" };
  socket.write("220 relay.test ESMTP\r\n");
  socket.on("data", (chunk) => {
    buffer += chunk.toString("utf8");
    for (;;) {
      if (inData) {
        const end = buffer.indexOf("\r\n.\r\n");
        if (end < 0) return;
        current.data = buffer.slice(0, end);
        buffer = buffer.slice(end + 5);
        inData = false;
        received.push(current);
        current = { auth: "", from: "", to: [], data: "" };
        socket.write("250 queued\r\n");
        continue;
      }
      const newline = buffer.indexOf("\r\n");
      if (newline < 0) return;
      const line = buffer.slice(0, newline);
      buffer = buffer.slice(newline + 2);
      const verb = line.slice(0, 4).toUpperCase();
      if (awaitingCredentials) {
        awaitingCredentials = false;
        current.auth = Buffer.from(line, "base64").toString("utf8");
        socket.write("235 ok\r\n");
      } else if (verb === "EHLO") socket.write("250-relay.test\r\n250 AUTH PLAIN\r\n");
      else if (verb === "AUTH") {
        const initial = line.split(" ")[2];
        if (initial) {
          current.auth = Buffer.from(initial, "base64").toString("utf8");
          socket.write("235 ok\r\n");
        } else {
          awaitingCredentials = true;
          socket.write("334 \r\n");
        }
      } else if (verb === "MAIL") {
        current.from = line;
        socket.write("250 ok\r\n");
      } else if (verb === "RCPT") {
        current.to.push(line);
        socket.write("250 ok\r\n");
      } else if (verb === "DATA") {
        inData = true;
        socket.write("354 go on\r\n");
      } else if (verb === "QUIT") socket.end("221 bye\r\n");
      else socket.write("250 ok\r\n");
    }
  });
}

let service: SyncService;

beforeAll(async () => {
  relay = createServer(serve);
  await new Promise<void>((done) => relay.listen(0, "127.0.0.1", done));
  const address = relay.address();
  relayPort = typeof address === "object" && address ? address.port : 0;
  service = await startSyncService({
    settings: {
      mail: {
        mode: "smtp",
        smtp_host: "127.0.0.1",
        smtp_port: relayPort,
        security: "none",
        username: "mailer",
        password: "relay-password",
        from: "Vantress <no-reply@vantress.test>",
      },
    },
  });
});
afterAll(async () => {
  await service?.stop();
  await new Promise((done) => relay?.close(done));
});

it("mails the code through the configured SMTP server, and the mailed code signs in", async () => {
  const client = makeClient(service);
  const sent = await client.auth.signInWithOtp({ email: "Mail@Example.org" });
  expect(sent.error, service.log()).toBeNull();
  expect(received).toHaveLength(1);
  const [message] = received;
  expect(message.auth).toBe("\0mailer\0relay-password");
  expect(message.from).toBe("MAIL FROM:<no-reply@vantress.test>");
  expect(message.to).toEqual(["RCPT TO:<mail@example.org>"]);
  const subject = /^Subject: .*?(\d{6})$/m.exec(message.data);
  expect(subject).not.toBeNull();
  const code = subject![1];
  expect(message.data).toMatch(/^Content-Type: text\/plain; charset=utf-8$/m);
  expect(message.data.split("\r\n\r\n")[1]).toContain(code);
  const { error } = await client.auth.verifyOtp({ email: "mail@example.org", token: code, type: "email" });
  expect(error).toBeNull();
});

it("reports a mail server that cannot be reached, and lets the user ask again at once", async () => {
  const closed = await startSyncService({
    settings: {
      mail: {
        mode: "smtp",
        smtp_host: "127.0.0.1",
        smtp_port: 9,
        security: "none",
        from: "no-reply@vantress.test",
      },
      rate_limits: { email_interval_seconds: 60 },
    },
  });
  try {
    const client = makeClient(closed);
    for (let attempt = 0; attempt < 2; attempt++) {
      const { error } = await client.auth.signInWithOtp({ email: "down@example.org" });
      // The client reports a 500 as a retryable failure; the service must not say 429 the second time.
      expect(error).toMatchObject({ status: 500, name: "AuthRetryableFetchError" });
    }
  } finally {
    await closed.stop();
  }
});
