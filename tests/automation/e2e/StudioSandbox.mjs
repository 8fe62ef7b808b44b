// A private world for one run of the program: its own copy of the program,
// its own HOME and XDG folders, the automation server switched on at a free
// loopback port, one stored project whose main track holds a generated 4 s
// clip, and the test keyring of the "secrets" service. Every process started inside it carries a marker
// variable, so that the program that the stdio bridge starts on its own
// (detached, in a session of its own) can be found and stopped by its id.
import { execFile, spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { pathToFileURL } from 'node:url';

const run = promisify(execFile);

export const clipSeconds = 4;
// What the sandbox clip says.
export const spokenSentence = 'please open the window before noon';

export function log(text) {
  console.log(`Olvo: e2e: ${text}`);
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Waits until `probe` returns a value other than undefined, or fails. The
// bound only keeps a broken program from hanging the test: a busy machine
// may take long for any step.
export async function waitFor(what, probe, { timeoutMs = 120000, everyMs = 100 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(everyMs);
  }
}

// The environment that a test service published (<services dir>/<name>.env).
function serviceEnvironment(service, names) {
  const dir = process.env.OLVO_TEST_SERVICES_DIR;
  if (!dir) throw new Error('OLVO_TEST_SERVICES_DIR is not set: run this test through ctest');
  const file = path.join(dir, `${service}.env`);
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: the ${service} test service is not running`);
  const values = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const match = /^([A-Z_][A-Z0-9_]*)=(.*)$/.exec(line);
    if (match) values[match[1]] = match[2];
  }
  for (const name of names) if (!values[name]) throw new Error(`${file} has no ${name}`);
  return values;
}

async function freeLoopbackPort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// /proc/<pid>/stat: the fields after the command name, which may hold spaces.
function statFields(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return text.slice(text.lastIndexOf(')') + 2).split(' ');
  } catch {
    return undefined;
  }
}

export class StudioSandbox {
  // display: run the program on the X server of the "x11" test service
  // instead of offscreen.
  static async create({ program, display = false }) {
    const sandbox = new StudioSandbox(program);
    sandbox.display = display;
    await sandbox.prepare();
    return sandbox;
  }

  constructor(program) {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'olvo-mcp-e2e-'));
    // The sandbox runs a copy of its own: the stdio bridge starts no second
    // program while one from the same executable runs for this user, and
    // other tests (or a developer) may be running the built program.
    this.program = path.join(this.root, 'bin', path.basename(program));
    fs.mkdirSync(path.dirname(this.program));
    fs.copyFileSync(program, this.program);
    fs.chmodSync(this.program, 0o755);
    this.home = path.join(this.root, 'home');
    this.logFile = path.join(this.root, 'program.log');
    this.started = [];
  }

  async prepare() {
    const runtime = path.join(this.root, 'run');
    fs.mkdirSync(this.home, { mode: 0o700 });
    fs.mkdirSync(runtime, { mode: 0o700 });
    this.port = await freeLoopbackPort();
    const secrets = serviceEnvironment('secrets', ['DBUS_SESSION_BUS_ADDRESS']);
    this.env = {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      LANG: 'C.UTF-8',
      HOME: this.home,
      XDG_CONFIG_HOME: path.join(this.home, '.config'),
      XDG_DATA_HOME: path.join(this.home, '.local/share'),
      XDG_CACHE_HOME: path.join(this.home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      TMPDIR: os.tmpdir(),
      QT_QPA_PLATFORM: 'offscreen',
      DBUS_SESSION_BUS_ADDRESS: secrets.DBUS_SESSION_BUS_ADDRESS,
      // No sound server here, and none may be started for us.
      PULSE_SERVER: `unix:${path.join(runtime, 'no-pulse')}`,
      OLVO_MCP_E2E_SANDBOX: this.root,
    };
    if (this.display) {
      const x11 = serviceEnvironment('x11', ['DISPLAY', 'XAUTHORITY']);
      this.env.QT_QPA_PLATFORM = 'xcb';
      this.env.DISPLAY = x11.DISPLAY;
      this.env.XAUTHORITY = x11.XAUTHORITY;
    }
    this.writeSettings();
    await this.storeProjectWithClip();
  }

  // The automation server on, edits allowed, at the sandbox's port: the
  // settings file of the program's user defaults.
  writeSettings({ enabled = true } = {}) {
    const folder = path.join(this.env.XDG_CONFIG_HOME, 'Olvo');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(
      path.join(folder, 'Olvo Studio.conf'),
      `[General]\nolvo.mcp.enabled=${enabled}\nolvo.mcp.allowEdits=true\nolvo.mcp.port=${this.port}\n`,
    );
  }

  // Stores another free port (a running program keeps the one it read).
  async movePort() {
    const old = this.port;
    do this.port = await freeLoopbackPort();
    while (this.port === old);
    this.writeSettings();
  }

  get projectsFolder() {
    return path.join(this.env.XDG_DATA_HOME, 'Olvo', 'Olvo Studio', 'Projects');
  }

  // One stored project whose main track holds one clip of a generated 4 s
  // video with speech: the program opens it at launch.
  async storeProjectWithClip() {
    this.projectId = randomUUID().toUpperCase();
    this.projectFolder = path.join(this.projectsFolder, this.projectId);
    const media = path.join(this.projectFolder, 'media');
    fs.mkdirSync(media, { recursive: true });
    const clip = path.join(media, 'bars.mp4');
    // Its sound is a spoken sentence (Festival's HTS voice, which the
    // recogniser hears almost exactly), padded with silence.
    const sentence = path.join(media, 'sentence.txt');
    const speech = path.join(media, 'speech.wav');
    fs.writeFileSync(sentence, `${spokenSentence}\n`);
    await run('text2wave', ['-eval', '(voice_cmu_us_slt_arctic_hts)', sentence, '-o', speech]);
    await run('ffmpeg', [
      '-nostdin', '-v', 'error', '-y',
      '-f', 'lavfi', '-i', `testsrc2=size=128x128:rate=30:duration=${clipSeconds}`,
      '-i', speech,
      '-af', `adelay=500:all=1,apad,aresample=48000`, '-t', `${clipSeconds}`,
      '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '30',
      '-c:a', 'aac', clip,
    ]);
    fs.rmSync(sentence);
    fs.rmSync(speech);
    // Dates, render size and the clips' looks take their defaults.
    const project = {
      id: this.projectId,
      name: 'E2E bars',
      aspectRatio: '9:16',
      frameRate: 30,
      videoClips: [
        {
          id: randomUUID().toUpperCase(),
          // A file URL as the program writes one: the space of "Olvo Studio"
          // escaped, so that the media is found under this ID.
          assetID: pathToFileURL(clip).href,
          timelineRange: { start: 0, duration: clipSeconds },
          sourceStart: 0,
          speed: 1,
        },
      ],
      overlays: [],
      audioClips: [],
      textOverlays: [],
      stickers: [],
    };
    fs.writeFileSync(path.join(this.projectFolder, 'project.json'), JSON.stringify(project, null, 2));
  }

  // The stored project document as it is on disk now.
  storedProject() {
    try {
      return JSON.parse(fs.readFileSync(path.join(this.projectFolder, 'project.json'), 'utf8'));
    } catch {
      return undefined;
    }
  }

  // The automation token as the program keeps it in the keyring.
  async token() {
    const { stdout } = await run(
      'secret-tool',
      ['lookup', 'server', 'com.brenwick.olvo.mcp.token', 'user', 'token'],
      { env: this.env, timeout: 20000 },
    ).catch(() => ({ stdout: '' }));
    const token = stdout.trim();
    return /^[0-9a-f]{48}$/.test(token) ? token : undefined;
  }

  get endpoint() {
    return new URL(`http://127.0.0.1:${this.port}/mcp`);
  }

  // Starts the program as a user would, in this sandbox.
  startProgram(args = []) {
    const out = fs.openSync(this.logFile, 'a');
    const child = spawn(this.program, args, { env: this.env, stdio: ['ignore', out, out] });
    fs.closeSync(out);
    this.started.push(child.pid);
    return child;
  }

  // Waits until the program's server accepts connections and the token is in
  // the keyring; returns the token.
  async waitForServer() {
    await waitFor(`the automation server on port ${this.port}`,
      async () => ((await portAnswers(this.port)) ? true : undefined));
    return waitFor('the automation token in the keyring', () => this.token());
  }

  // Live processes of this sandbox (the marker variable in their
  // environment), with their command line and session.
  processes() {
    const marker = Buffer.from(`OLVO_MCP_E2E_SANDBOX=${this.root}\0`);
    const found = [];
    for (const entry of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      let environ;
      try {
        environ = fs.readFileSync(`/proc/${entry}/environ`);
      } catch {
        continue;
      }
      if (!Buffer.concat([Buffer.from('\0'), environ]).includes(Buffer.concat([Buffer.from('\0'), marker]))) continue;
      const stat = statFields(entry);
      if (!stat || stat[0] === 'Z') continue;
      let argv = [];
      try {
        argv = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').filter((a) => a !== '');
      } catch {
        continue;
      }
      let exe = '';
      try {
        exe = fs.readlinkSync(`/proc/${entry}/exe`);
      } catch {
        continue;
      }
      found.push({ pid: Number(entry), exe, argv, session: Number(stat[3]), parent: Number(stat[1]) });
    }
    return found;
  }

  // The running programs of this sandbox that are not a stdio bridge.
  applications() {
    const exe = fs.realpathSync(this.program);
    return this.processes().filter((p) => p.exe === exe && !p.argv.includes('--mcp-stdio'));
  }

  // Ends one process by its id: SIGTERM, then SIGKILL after 60 s. True when
  // it ended on SIGTERM.
  async stop(pid) {
    const alive = () => {
      const stat = statFields(pid);
      return stat !== undefined && stat[0] !== 'Z';
    };
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      return true;
    }
    const deadline = Date.now() + 60000;
    while (alive() && Date.now() < deadline) await sleep(50);
    if (!alive()) return true;
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone meanwhile
    }
    return false;
  }

  // Stops every process of the sandbox and removes its folder.
  async dispose() {
    for (const p of this.processes()) await this.stop(p.pid);
    if (process.env.OLVO_E2E_KEEP) {
      log(`kept ${this.root}`);
      return;
    }
    fs.rmSync(this.root, { recursive: true, force: true });
  }

  // The X properties of the top-level windows that the process `pid` shows
  // (by their _NET_WM_PID), as xprop prints them.
  async windowsOf(pid) {
    const { stdout } = await run('xdotool', ['search', '--pid', String(pid)], { env: this.env })
      .catch(() => ({ stdout: '' }));
    const windows = [];
    for (const id of stdout.split('\n').filter((line) => /^\d+$/.test(line))) {
      const props = await run('xprop', ['-id', id, 'WM_NAME', '_NET_WM_USER_TIME', '_NET_WM_STATE'], { env: this.env })
        .then((r) => r.stdout).catch(() => '');
      if (/WM_NAME\(\w+\) = /.test(props)) windows.push({ id, props });
    }
    return windows;
  }

  programLog() {
    try {
      return fs.readFileSync(this.logFile, 'utf8');
    } catch {
      return '';
    }
  }
}
