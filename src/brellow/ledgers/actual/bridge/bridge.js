'use strict';
// brellow's bridge to an Actual Budget server. It reads one JSON request per line on
// standard input ({"id", "method", "params"}) and writes one JSON answer per line on
// standard output ({"id", "result"} or {"id", "error": {"message", "code"}}). Everything
// else it or the API package prints goes to standard error, which brellow logs. It ends
// when its standard input closes, so it never outlives the program that started it.

const fs = require('node:fs');
const readline = require('node:readline');

// The API package logs with console.log; only answers may reach standard output.
const writeAnswerText = process.stdout.write.bind(process.stdout);
process.stdout.write = (chunk, ...rest) => process.stderr.write(chunk, ...rest);
console.log = console.error;
console.info = console.error;
console.warn = console.error;
console.debug = console.error;

const api = require('@actual-app/api');

// The server closes connections idle for a few seconds and the API package may send the
// next request on such a connection; it never reached the server, so it is sent again.
const RESENDS = 3;
const RESEND_PAUSE_MS = 250;
// Writes resolve before they land; their read-back is awaited this long.
const WRITE_LANDING_MS = 15000;
const WRITE_POLL_MS = 25;

class BridgeError extends Error {
  constructor(message, code, extra) {
    super(message);
    this.code = code;
    Object.assign(this, extra);
  }
}

function messageOf(error) {
  if (error == null) return 'unknown error';
  if (typeof error === 'string') return error;
  if (typeof error.message === 'string' && error.message) return error.message;
  if (typeof error.reason === 'string') return error.reason;
  return String(error);
}

function codeOf(error) {
  if (error == null || typeof error !== 'object') return null;
  if (typeof error.code === 'string') return error.code;
  if (typeof error.reason === 'string') return error.reason;
  return null;
}

function isClosedConnection(error) {
  for (let e = error, depth = 0; e != null && depth < 5; e = e.cause, depth++) {
    if (codeOf(e) === 'network-failure') return true;
    if (/other side closed/i.test(messageOf(e))) return true;
  }
  return false;
}

async function withResend(what, call) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await call();
    } catch (error) {
      if (attempt > RESENDS || !isClosedConnection(error)) throw error;
      console.error(`${what}: the connection failed (${messageOf(error)}); sending again`);
      await new Promise((resolve) => setTimeout(resolve, RESEND_PAUSE_MS * attempt));
    }
  }
}

// --- Session -------------------------------------------------------------------------

let connected = false;
// The folder of the budget's local copy; removed when the bridge ends, however brellow ended.
let dataFolder = null;

async function connect({ serverURL, password, dataDir }) {
  dataFolder = dataDir;
  await withResend('login', () => api.init({ serverURL, password, dataDir }));
  connected = true;
  return {};
}

function removeDataFolder() {
  if (!dataFolder) return;
  try {
    fs.rmSync(dataFolder, { recursive: true, force: true });
  } catch (error) {
    console.error(`could not remove the budget's local copy: ${messageOf(error)}`);
  }
  dataFolder = null;
}

function end() {
  removeDataFolder();
  process.exit(0);
}

function describeBudgets(budgets) {
  return budgets.map((b) => `"${b.name}"`).join(', ') || 'none';
}

function findBudget(budgets, wanted) {
  const byId = budgets.filter((b) => b.groupId === wanted || b.cloudFileId === wanted);
  if (byId.length > 0) return byId[0];
  const byName = budgets.filter((b) => b.name === wanted);
  if (byName.length === 1) return byName[0];
  if (byName.length > 1) {
    throw new BridgeError(
      `Several budgets on the server are named "${wanted}"; give the sync id of the one ` +
        `to use (${byName.map((b) => b.groupId).join(', ')})`,
      'ambiguous-budget',
    );
  }
  throw new BridgeError(
    `The server has no budget named "${wanted}" and none with that sync id; its budgets: ` +
      describeBudgets(budgets),
    'budget-not-found',
  );
}

async function openBudget({ budget, key }) {
  const budgets = (await withResend('list budgets', () => api.getBudgets())).filter(
    (b) => b.groupId,
  );
  const chosen = findBudget(budgets, budget);
  const encrypted = chosen.encryptKeyId != null;
  if (encrypted && !key) {
    throw new BridgeError(
      `The budget "${chosen.name}" is end-to-end encrypted and needs its key`,
      'missing-key',
    );
  }
  await withResend('download budget', () =>
    api.downloadBudget(chosen.groupId, encrypted ? { password: key } : undefined),
  );
  return { name: chosen.name, syncId: chosen.groupId, encrypted };
}

// --- Reading -------------------------------------------------------------------------

async function budgetData() {
  const [accounts, groups, payees] = await Promise.all([
    api.getAccounts(),
    api.getCategoryGroups(),
    api.getPayees(),
  ]);
  const categories = [];
  for (const group of groups) {
    for (const c of group.categories || []) {
      categories.push({
        id: c.id,
        name: c.name,
        group: group.name,
        is_income: !!c.is_income,
        hidden: !!c.hidden,
      });
    }
  }
  return {
    accounts: accounts.map((a) => ({
      id: a.id,
      name: a.name,
      offbudget: !!a.offbudget,
      closed: !!a.closed,
    })),
    categories,
    payees: payees.map((p) => ({ id: p.id, name: p.name, transfer_acct: p.transfer_acct || null })),
  };
}

function transactionFields(t) {
  return {
    id: t.id,
    account: t.account,
    date: t.date,
    amount: t.amount,
    payee: t.payee || null,
    imported_payee: t.imported_payee || null,
    category: t.category || null,
    notes: t.notes || null,
    is_parent: !!t.is_parent,
    is_child: !!t.is_child,
    parent_id: t.parent_id || null,
    transfer_id: t.transfer_id || null,
    starting_balance_flag: !!t.starting_balance_flag,
  };
}

async function transactions({ accounts, start, end }) {
  const result = [];
  for (const account of accounts) {
    for (const t of await api.getTransactions(account, start, end)) {
      result.push({
        ...transactionFields(t),
        subtransactions: (t.subtransactions || []).map(transactionFields),
      });
    }
  }
  return result;
}

// --- Applying ------------------------------------------------------------------------

async function readTransaction(id) {
  const { data } = await api.aqlQuery(
    api.q('transactions').filter({ id }).select('*').options({ splits: 'grouped' }),
  );
  return data.length > 0 ? data[0] : null;
}

// The transaction is still as brellow read it: there, not a split's line, same amount.
function checkStillAsRead(update, current) {
  if (current == null) {
    throw new BridgeError(`Transaction ${update.id} is no longer in the budget`, 'not-found');
  }
  if (current.is_child) {
    throw new BridgeError(`Transaction ${update.id} is a line of a split`, 'is-child');
  }
  if (current.amount !== update.amount) {
    throw new BridgeError(
      `Transaction ${update.id} changed since it was read (amount ${current.amount}, ` +
        `expected ${update.amount})`,
      'changed',
    );
  }
}

function sameLine(actual, wanted) {
  return (
    actual.amount === wanted.amount &&
    (actual.category || null) === (wanted.category ?? null) &&
    (actual.notes || '') === (wanted.notes || '')
  );
}

function hasLanded(update, current) {
  if (current == null) return false;
  if ((current.notes || '') !== (update.notes || '')) return false;
  const children = (current.subtransactions || []).filter((c) => !c.tombstone);
  if (!update.lines) {
    return (
      children.length === 0 &&
      (update.category === undefined || (current.category || null) === update.category)
    );
  }
  if (children.length !== update.lines.length) return false;
  // The budget orders a split's lines itself, so they are compared as a set.
  const unmatched = [...children];
  return update.lines.every((line) => {
    const found = unmatched.findIndex((child) => sameLine(child, line));
    if (found < 0) return false;
    unmatched.splice(found, 1);
    return true;
  });
}

// The fields sent for one update: an edit's notes and category, or a split through its
// parent with every line's full fields.
function fieldsFor(update, current) {
  if (!update.lines) {
    const fields = { notes: update.notes };
    if (update.category !== undefined) fields.category = update.category;
    // An edit replaces a split as a whole: its lines go.
    if (current.is_parent) Object.assign(fields, { is_parent: false, subtransactions: [] });
    return fields;
  }
  return {
    is_parent: true,
    notes: update.notes,
    category: null,
    subtransactions: update.lines.map((line) => ({
      amount: line.amount,
      account: current.account,
      date: current.date,
      parent_id: current.id,
      is_child: true,
      is_parent: false,
      category: line.category ?? null,
      notes: line.notes,
    })),
  };
}

async function awaitLanding(updates) {
  const deadline = Date.now() + WRITE_LANDING_MS;
  let waiting = updates.map((u, i) => i);
  for (;;) {
    const still = [];
    for (const i of waiting) {
      if (!hasLanded(updates[i], await readTransaction(updates[i].id))) still.push(i);
    }
    if (still.length === 0) return updates.length;
    if (Date.now() >= deadline) return still[0];
    waiting = still;
    await new Promise((resolve) => setTimeout(resolve, WRITE_POLL_MS));
  }
}

// Applies the updates in one batch and reports how many landed, in order. The first
// update that cannot be applied stops the rest.
async function apply({ updates }) {
  let failure = null;
  let sent = 0;
  await api.batchBudgetUpdates(async () => {
    for (const update of updates) {
      try {
        const current = await readTransaction(update.id);
        checkStillAsRead(update, current);
        await api.updateTransaction(update.id, fieldsFor(update, current));
        sent++;
      } catch (error) {
        failure = error;
        return;
      }
    }
  });
  const landed = await awaitLanding(updates.slice(0, sent));
  if (landed < sent) {
    failure = new BridgeError(
      `The update of transaction ${updates[landed].id} was not saved by the budget`,
      'not-saved',
    );
  }
  await withResend('sync', () => api.sync());
  if (failure) {
    throw new BridgeError(messageOf(failure), codeOf(failure), { applied: Math.min(landed, sent) });
  }
  return { applied: sent };
}

async function sync() {
  await withResend('sync', () => api.sync());
  return {};
}

async function shutdown() {
  if (connected) {
    connected = false;
    await api.shutdown();
  }
  return {};
}

// --- The request loop ----------------------------------------------------------------

const methods = {
  connect,
  open_budget: openBudget,
  budget_data: budgetData,
  transactions,
  apply,
  sync,
  close: shutdown,
};

function answer(object) {
  writeAnswerText(JSON.stringify(object) + '\n');
}

async function handle(line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch (error) {
    answer({ id: null, error: { message: 'The request is not JSON', code: 'bad-request' } });
    return;
  }
  const method = methods[request.method];
  if (!method) {
    answer({ id: request.id, error: { message: `No method "${request.method}"`, code: 'bad-request' } });
    return;
  }
  try {
    const result = await method(request.params || {});
    answer({ id: request.id, result });
  } catch (error) {
    const failure = { message: messageOf(error), code: codeOf(error) };
    if (typeof error.applied === 'number') failure.applied = error.applied;
    answer({ id: request.id, error: failure });
  }
  if (request.method === 'close') end();
}

// Requests are handled one at a time, in the order they arrive.
let queue = Promise.resolve();
const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on('line', (line) => {
  queue = queue.then(() => handle(line));
});
lines.on('close', () => {
  queue.then(end);
  // The program that started us is gone; do not wait for a request that hangs.
  setTimeout(end, 2000).unref();
});
process.on('SIGTERM', end);
process.on('unhandledRejection', (reason) => {
  console.error(`unhandled rejection: ${messageOf(reason)}`);
});
