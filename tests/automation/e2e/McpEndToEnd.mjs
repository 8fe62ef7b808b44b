// The automation server end to end, driven by the official MCP TypeScript
// client: it connects to a running olvo-studio, lists the tools, reads the
// project, splits its clip and undoes the split; over HTTP it also reads the
// clip's speech as a transcript, turns it into a caption and asks for AI
// trim's suggested cuts.
//
//   node McpEndToEnd.mjs http|stdio|window <olvo-studio> <client-dir>
//
// http:  the test starts the program (offscreen, private HOME) and the client
//        speaks Streamable HTTP to its loopback endpoint with the bearer token
//        read from the keyring.
// stdio: the test starts nothing; the client runs `olvo-studio --mcp-stdio`
//        with its stdio transport, and the bridge starts the program itself,
//        detached in a session of its own.
// window: as stdio, on the X server of the "x11" test service: the program
//        that the bridge starts shows its window minimised and unfocused.
//
// <client-dir> holds node_modules with the pinned client (install-client.sh).
// Needs the "secrets" test service (ctest starts it). OLVO_E2E_KEEP=1 keeps
// the sandbox folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import { StudioSandbox, clipSeconds, log, spokenSentence, waitFor } from './StudioSandbox.mjs';

const [mode, program, clientDir] = process.argv.slice(2);
if (!['http', 'stdio', 'window'].includes(mode) || !program || !clientDir) {
  console.error('usage: node McpEndToEnd.mjs http|stdio|window <olvo-studio> <client-dir>');
  process.exit(2);
}

const requireClient = createRequire(path.join(path.resolve(clientDir), 'package.json'));
const { Client } = requireClient('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = requireClient('@modelcontextprotocol/sdk/client/streamableHttp.js');
const { StdioClientTransport } = requireClient('@modelcontextprotocol/sdk/client/stdio.js');
const clientVersion = JSON.parse(fs.readFileSync(
  path.join(path.resolve(clientDir), 'node_modules', '@modelcontextprotocol', 'sdk', 'package.json'), 'utf8')).version;

function newClient() {
  return new Client({ name: 'olvo-e2e', version: '1.0.0' });
}

function textOf(result) {
  assert.ok(Array.isArray(result.content) && result.content.length >= 1, 'a result with content');
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

async function call(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.notEqual(result.isError, true, `${name} failed: ${JSON.stringify(result.content)}`);
  return textOf(result);
}

async function readProject(client) {
  return JSON.parse(await call(client, 'get_project'));
}

// Waits until the document on disk has `clips` main-track clips: the edit
// took the program's road of an edit, autosave included.
async function storedClipsBecome(sandbox, clips) {
  await waitFor(`a stored document with ${clips} clips`, () => {
    const stored = sandbox.storedProject();
    return stored?.videoClips?.length === clips ? true : undefined;
  });
}

// List the tools, read the project, split its one clip and undo the split.
async function splitAndUndo(client, sandbox) {
  assert.equal(client.getServerVersion()?.name, 'olvo-studio');
  assert.deepEqual(client.getServerCapabilities()?.tools, { listChanged: false });

  const { tools } = await client.listTools();
  const names = tools.map((tool) => tool.name);
  for (const name of ['get_project', 'split', 'undo']) assert.ok(names.includes(name), `tools/list names ${name}: ${names}`);
  const split = tools.find((tool) => tool.name === 'split');
  assert.equal(split.title, 'Split clip');
  assert.deepEqual(split.inputSchema.required, ['time']);
  assert.equal(split.annotations.readOnlyHint, false);
  assert.equal(tools.find((tool) => tool.name === 'get_project').annotations.readOnlyHint, true);
  log(`tools/list: ${tools.length} tools`);

  const before = await readProject(client);
  assert.equal(before.id, sandbox.projectId);
  assert.equal(before.name, 'E2E bars');
  assert.equal(before.format, '9:16');
  assert.equal(before.duration, clipSeconds);
  assert.equal(before.can_undo, false);
  assert.equal(before.clips.length, 1);
  assert.deepEqual([before.clips[0].index, before.clips[0].start, before.clips[0].end], [0, 0, clipSeconds]);
  assert.equal(before.clips[0].media, 'bars.mp4');
  log(`get_project: "${before.name}", ${before.clips.length} clip, ${before.duration} s`);

  assert.equal(await call(client, 'split', { time: 1.5 }), 'Split at 1.5 s.');
  const split2 = await readProject(client);
  assert.equal(split2.clips.length, 2);
  assert.deepEqual(split2.clips.map((c) => [c.start, c.end]), [[0, 1.5], [1.5, clipSeconds]]);
  assert.equal(split2.clips[1].source_start, 1.5);
  assert.equal(split2.duration, clipSeconds);
  assert.equal(split2.playhead, 1.5);
  assert.equal(split2.can_undo, true);
  await storedClipsBecome(sandbox, 2);
  log('split at 1.5 s: 2 clips, saved');

  assert.equal(await call(client, 'undo'), `Undid 1 step(s). Duration ${clipSeconds} s.`);
  const after = await readProject(client);
  assert.equal(after.clips.length, 1);
  assert.equal(after.clips[0].id, before.clips[0].id);
  assert.deepEqual([after.clips[0].start, after.clips[0].end], [0, clipSeconds]);
  assert.equal(after.can_undo, false);
  await storedClipsBecome(sandbox, 1);
  log('undo: 1 clip again, saved');
}

// The clip's speech as a transcript, then as captions in the stored
// document; undone again.
async function captionsFromSpeech(client, sandbox) {
  const { tools } = await client.listTools();
  const names = tools.map((tool) => tool.name);
  assert.ok(names.indexOf('get_transcript') === 2, `get_transcript is the third tool: ${names}`);
  assert.ok(names.includes('generate_captions'), `tools/list names generate_captions: ${names}`);

  const transcript = await call(client, 'get_transcript', { language: 'en' });
  const line = transcript.match(/^([0-9.]+)\u2013([0-9.]+)  (.*)$/);
  assert.ok(line, `one line 'start–end  words': ${transcript}`);
  assert.ok(Number(line[1]) >= 0.4 && Number(line[2]) <= clipSeconds, `times inside the clip: ${transcript}`);
  const heard = line[3].split(' ');
  const known = spokenSentence.split(' ').filter((word) => heard.includes(word));
  assert.ok(known.length >= 4, `the words spoken: ${transcript}`);
  log(`transcript: ${transcript}`);

  assert.equal(await call(client, 'generate_captions', { words_per_caption: 'sentence', style: 'boxed' }),
    'Made 1 captions.');
  await waitFor('a stored caption', () => {
    const texts = sandbox.storedProject()?.textOverlays ?? [];
    return texts.length === 1 && texts[0].isCaption && texts[0].backgroundHex === '#000000' ? true : undefined;
  });
  const texts = sandbox.storedProject().textOverlays;
  assert.ok(texts[0].captionSource.includes('window'), JSON.stringify(texts[0]));
  log(`caption: ${texts[0].text}`);

  await call(client, 'undo');
  await waitFor('no stored caption', () => ((sandbox.storedProject()?.textOverlays ?? []).length === 0 ? true : undefined));
}

// AI trim's suggestions for the clip: a read-only tool that changes nothing
// in the stored document.
async function suggestCuts(client, sandbox) {
  const { tools } = await client.listTools();
  const names = tools.map((tool) => tool.name);
  assert.equal(names.indexOf('analyze_cuts'), 4, `analyze_cuts is the fifth tool: ${names}`);
  const row = tools[4];
  assert.equal(row.title, 'Suggest cuts');
  assert.equal(row.annotations.readOnlyHint, true);
  assert.deepEqual(row.inputSchema.properties.language.enum, ['en', 'it', 'es', 'fr', 'de']);

  const before = JSON.stringify(sandbox.storedProject());
  const answer = JSON.parse(await call(client, 'analyze_cuts', { language: 'en' }));
  assert.ok(Array.isArray(answer.suggestions), `suggestions: ${JSON.stringify(answer)}`);
  assert.equal(typeof answer.total_seconds, 'number');
  let total = 0;
  answer.suggestions.forEach((s, i) => {
    assert.equal(s.index, i);
    assert.ok(['Silences', 'Filler words', 'Repeated takes', 'AI picks'].includes(s.kind), JSON.stringify(s));
    assert.ok(s.start >= 0 && s.end >= s.start && s.end <= clipSeconds + 0.01, JSON.stringify(s));
    assert.equal(typeof s.reason, 'string');
    total += s.end - s.start;
  });
  assert.ok(Math.abs(answer.total_seconds - total) <= 0.01 * answer.suggestions.length + 0.005);
  const project = await readProject(client);
  assert.equal(project.duration, clipSeconds, 'nothing was cut');
  assert.equal(JSON.stringify(sandbox.storedProject()), before, 'the stored document is unchanged');
  log(`analyze_cuts: ${answer.suggestions.length} suggestions, ${answer.total_seconds} s`);
}

async function overHttp(sandbox) {
  const child = sandbox.startProgram();
  const token = await sandbox.waitForServer();
  log(`program ${child.pid} serves ${sandbox.endpoint}`);

  // A wrong token is refused at the first request.
  const refused = newClient();
  const wrong = new StreamableHTTPClientTransport(sandbox.endpoint, {
    requestInit: { headers: { Authorization: `Bearer ${'0'.repeat(48)}` } },
  });
  await assert.rejects(refused.connect(wrong), /401|token/i);
  await refused.close().catch(() => {});

  const client = newClient();
  const transport = new StreamableHTTPClientTransport(sandbox.endpoint, {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  await client.connect(transport);
  assert.match(transport.sessionId ?? '', /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/);
  await splitAndUndo(client, sandbox);
  await captionsFromSpeech(client, sandbox);
  await suggestCuts(client, sandbox);
  await transport.terminateSession(); // DELETE: 204
  await client.close();

  assert.equal(child.exitCode, null, `the program exited early:\n${sandbox.programLog()}`);
  assert.ok(await sandbox.stop(child.pid), 'the program quits on SIGTERM');
}

async function overStdio(sandbox) {
  assert.deepEqual(sandbox.applications(), [], 'nothing runs before the bridge');
  const bridgeErrors = [];
  const connectStdio = async () => {
    const transport = new StdioClientTransport({
      command: sandbox.program,
      args: ['--mcp-stdio'],
      env: sandbox.env,
      stderr: 'pipe',
    });
    transport.stderr?.on('data', (chunk) => bridgeErrors.push(chunk.toString()));
    const client = newClient();
    await client.connect(transport);
    return { client, transport };
  };

  // The first line finds no server: the bridge starts the program, which
  // opens its launch project, and relays once the server answers.
  const first = await connectStdio();
  const bridge = first.transport.pid;
  const launched = sandbox.applications();
  assert.equal(launched.length, 1, `the bridge started one program: ${JSON.stringify(launched)}`);
  const app = launched[0];
  const bridgeProcess = sandbox.processes().find((p) => p.pid === bridge);
  assert.ok(bridgeProcess, 'the bridge runs');
  assert.notEqual(app.parent, bridge, 'the program is no child of the bridge');
  assert.notEqual(app.session, bridgeProcess.session, 'the program has a session of its own');
  for (const fd of [0, 1, 2]) {
    assert.equal(fs.readlinkSync(`/proc/${app.pid}/fd/${fd}`), '/dev/null', `the program's fd ${fd}`);
  }
  assert.ok(app.argv.includes('--background'), `the program is started in the background: ${app.argv}`);
  log(`the bridge ${bridge} started program ${app.pid} (${app.argv.slice(1).join(' ') || 'no arguments'})`);

  await splitAndUndo(first.client, sandbox);
  await first.client.close();
  await waitFor('the bridge to end with its input',
    () => (sandbox.processes().some((p) => p.pid === bridge) ? undefined : true));
  assert.deepEqual(sandbox.applications().map((p) => p.pid), [app.pid], 'the program outlives the bridge');

  // A second assistant finds the program running: no second start.
  const second = await connectStdio();
  assert.equal((await readProject(second.client)).clips.length, 1);
  await second.client.close();
  assert.deepEqual(sandbox.applications().map((p) => p.pid), [app.pid], 'still one program');

  assert.ok(await sandbox.stop(app.pid), 'the program quits on SIGTERM');

  // Switched off: the bridge answers for the program and starts nothing.
  sandbox.writeSettings({ enabled: false });
  await assert.rejects(connectStdio(), (error) => {
    assert.equal(error.code, -32000);
    assert.match(error.message, /The Olvo Studio plugin is off\. Turn it on in Olvo Studio › Settings › Plugins\./);
    return true;
  });
  assert.deepEqual(sandbox.applications(), [], 'nothing started while switched off');

  // A program that runs but does not answer at the stored port (here: it
  // serves the port it read at its start) is not started a second time; the
  // bridge gives up with its own error after its retries.
  sandbox.writeSettings();
  const running = sandbox.startProgram();
  await sandbox.waitForServer();
  const oldPort = sandbox.port;
  await sandbox.movePort();
  await assert.rejects(connectStdio(), (error) => {
    assert.equal(error.code, -32000);
    assert.match(error.message, /Olvo Studio isn't answering\. Open it and check Settings › Plugins\./);
    return true;
  });
  assert.deepEqual(sandbox.applications().map((p) => p.pid), [running.pid], 'no second program');
  log(`a program serving port ${oldPort} is left alone when the bridge finds nothing at ${sandbox.port}`);
  assert.ok(await sandbox.stop(running.pid), 'the program quits on SIGTERM');

  if (bridgeErrors.length) log(`the bridge wrote to its error stream: ${bridgeErrors.join('').trim()}`);
}

// The program that the bridge starts shows its main window on the X server
// minimised (hidden) and without taking the focus (a user time of 0).
async function backgroundWindow(sandbox) {
  const transport = new StdioClientTransport({ command: sandbox.program, args: ['--mcp-stdio'], env: sandbox.env, stderr: 'pipe' });
  const client = newClient();
  await client.connect(transport);
  const [app] = sandbox.applications();
  assert.ok(app, 'the bridge started the program');
  // The window exists, named, a while before it is shown; showing it sets its
  // state and user time (before it is mapped).
  const main = await waitFor('the main window shown', async () => {
    const found = await sandbox.windowsOf(app.pid);
    return found.find((w) => /Olvo Studio/.test(w.props) && /_NET_WM_STATE\(ATOM\) = /.test(w.props)
      && /_NET_WM_USER_TIME\(CARDINAL\) = /.test(w.props));
  });
  assert.match(main.props, /_NET_WM_USER_TIME\(CARDINAL\) = 0\b/, `no focus taken:\n${main.props}`);
  assert.match(main.props, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_HIDDEN/, `minimised:\n${main.props}`);
  log(`window ${main.id} of program ${app.pid}: minimised, no focus taken`);
  assert.equal((await readProject(client)).clips.length, 1);
  await client.close();
  assert.ok(await sandbox.stop(app.pid), 'the program quits on SIGTERM');
}

const modes = { http: overHttp, stdio: overStdio, window: backgroundWindow };
const sandbox = await StudioSandbox.create({ program, display: mode === 'window' });
log(`${mode}: MCP client ${clientVersion}, sandbox ${sandbox.root}, port ${sandbox.port}`);
let failed = false;
try {
  await modes[mode](sandbox);
  log(`${mode}: passed`);
} catch (error) {
  failed = true;
  console.error(error);
  const output = sandbox.programLog().trim();
  if (output) console.error(`program output:\n${output}`);
} finally {
  await sandbox.dispose();
}
process.exit(failed ? 1 : 0);
