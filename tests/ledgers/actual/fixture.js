'use strict';
// Test fixture for the Actual ledger's tests: builds a budget on a running sync server
// through the API package, and reads a budget back as JSON, so a test can compare what
// brellow wrote with what it proposed.
//
//   node fixture.js create < budget.json   -> {"syncId": "..."}
//   node fixture.js dump < request.json    -> the budget's accounts, categories, payees, transactions
//   node fixture.js add|read|write < ...   -> later changes; the API's own timed read and write
//
// The API package comes from the folder of the version under test (BRELLOW_ACTUAL_API_DIR).

const path = require('node:path');
const fs = require('node:fs');

const writeOut = process.stdout.write.bind(process.stdout);
process.stdout.write = (chunk, ...rest) => process.stderr.write(chunk, ...rest);
console.log = console.error;
console.info = console.error;
console.warn = console.error;

const api = require(
  path.join(process.env.BRELLOW_ACTUAL_API_DIR, 'node_modules', '@actual-app', 'api'),
);

// The server closes idle connections and the API package may reuse one: such a request
// never reached the server and is sent again. Opening a budget reports that failure of its
// first sync only as an unknown problem (the cause is logged).
async function resending(call) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await call();
    } catch (error) {
      const text = `${error && error.message} ${error && error.reason} ${error && error.cause && error.cause.message}`;
      if (attempt >= 4 || !/network-failure|other side closed|unknown problem opening/.test(text)) throw error;
      await new Promise((resolve) => setTimeout(resolve, 250 * attempt));
    }
  }
}

function readInput() {
  return JSON.parse(fs.readFileSync(0, 'utf8'));
}

// The transactions (see create) added by account, with the ids of the names they use.
async function addTransactions(transactions, ids) {
  const { accounts, categories, payees } = ids;
  const byAccount = {};
  for (const t of transactions) {
    const line = {
      date: t.date,
      amount: t.amount,
      payee: payees[t.payee],
      imported_payee: t.imported_payee,
      category: t.category ? categories[t.category] : undefined,
      notes: t.notes,
      cleared: true,
    };
    if (t.subtransactions) {
      line.subtransactions = t.subtransactions.map((s) => ({
        amount: s.amount,
        category: s.category ? categories[s.category] : undefined,
        notes: s.notes,
      }));
    }
    (byAccount[t.account] ||= []).push(line);
  }
  for (const [name, lines] of Object.entries(byAccount)) {
    await api.addTransactions(accounts[name], lines);
  }
}

async function open(request) {
  await resending(() =>
    api.init({
      serverURL: request.serverURL,
      password: request.password,
      dataDir: request.dataDir,
    }),
  );
  await resending(() =>
    api.downloadBudget(
      request.syncId,
      request.encryptionPassword ? { password: request.encryptionPassword } : undefined,
    ),
  );
}

async function allTransactions() {
  const transactions = [];
  for (const a of await api.getAccounts()) {
    for (const t of await api.getTransactions(a.id, '1900-01-01', '2999-12-31')) {
      transactions.push(t);
    }
  }
  return transactions;
}

function millisSince(started) {
  return Number(process.hrtime.bigint() - started) / 1e6;
}

// budget: {serverURL, password, dataDir, name, encryptionPassword?, currency?, accounts: [{name,
// offbudget?, closed?}], groups: [{name, is_income?, categories: [name]}], payees: [name],
// transactions: [{account, date, amount, payee, imported_payee?, category?, notes?,
// subtransactions?: [{amount, category?, notes?}]}]} with names for account, payee and
// category.
async function create(budget) {
  const lib = await resending(() =>
    api.init({
      serverURL: budget.serverURL,
      password: budget.password,
      dataDir: budget.dataDir,
    }),
  );
  await api.runImport(budget.name, async () => {
    const accounts = {};
    for (const a of budget.accounts) {
      accounts[a.name] = await api.createAccount({ name: a.name, offbudget: !!a.offbudget });
    }
    const categories = {};
    const existingGroups = await api.getCategoryGroups();
    for (const g of budget.groups) {
      const existing = existingGroups.find((e) => e.name === g.name);
      const group = existing
        ? existing.id
        : await api.createCategoryGroup({ name: g.name, is_income: !!g.is_income });
      for (const name of g.categories) {
        categories[name] = await api.createCategory({
          name,
          group_id: group,
          is_income: !!g.is_income,
        });
      }
    }
    const payees = {};
    for (const name of budget.payees) payees[name] = await api.createPayee({ name });
    await addTransactions(budget.transactions, { accounts, categories, payees });
    for (const a of budget.accounts) {
      if (a.closed) await api.closeAccount(accounts[a.name]);
    }
    // The budget's currency, as its Settings page sets it.
    if (budget.currency) {
      const saved = await lib.send('preferences/save', {
        id: 'defaultCurrencyCode',
        value: budget.currency,
      });
      if (saved && saved.error) throw new Error(`preferences/save: ${JSON.stringify(saved.error)}`);
    }
  });
  const remote = (await resending(() => api.getBudgets())).find(
    (b) => b.name === budget.name && b.groupId,
  );
  if (!remote) throw new Error('the new budget did not reach the server');
  let syncId = remote.groupId;
  if (budget.encryptionPassword) {
    await resending(() => api.downloadBudget(remote.groupId));
    const result = await lib.send('key-make', { password: budget.encryptionPassword });
    if (result && result.error) throw new Error(`key-make: ${JSON.stringify(result.error)}`);
    // Encrypting starts the budget's sync anew, under a new sync id.
    const encrypted = (await resending(() => api.getBudgets())).find(
      (b) => b.name === budget.name && b.groupId && b.encryptKeyId,
    );
    if (!encrypted) throw new Error('the encrypted budget did not reach the server');
    syncId = encrypted.groupId;
  }
  await api.shutdown();
  if (budget.encryptionPassword) await opensWithKey(budget, syncId);
  return { syncId };
}

// The encrypted budget's upload may still settle on the server: a fresh client opens it
// with the key before a test is handed its sync id.
async function opensWithKey(budget, syncId) {
  const dataDir = `${budget.dataDir}-check`;
  fs.mkdirSync(dataDir, { recursive: true });
  for (let attempt = 1; ; attempt++) {
    try {
      await resending(() =>
        api.init({ serverURL: budget.serverURL, password: budget.password, dataDir }),
      );
      await api.downloadBudget(syncId, { password: budget.encryptionPassword });
      await api.shutdown();
      return;
    } catch (error) {
      try {
        await api.shutdown();
      } catch (ignored) {
        // not open
      }
      if (attempt >= 5) throw error;
      await new Promise((resolve) => setTimeout(resolve, 500 * attempt));
    }
  }
}

async function dump(request) {
  await open(request);
  const result = {
    accounts: await api.getAccounts(),
    transactions: await allTransactions(),
    categories: await api.getCategories(),
    payees: await api.getPayees(),
  };
  await api.shutdown();
  return result;
}

// Later changes to a budget, as another device of its owner makes them: they reach the
// server as sync messages while its file stays as uploaded. {syncId, transactions (as in
// create)}
async function add(request) {
  await open(request);
  const byName = (list) => Object.fromEntries(list.map((e) => [e.name, e.id]));
  await addTransactions(request.transactions, {
    accounts: byName(await api.getAccounts()),
    categories: byName(await api.getCategories()),
    payees: byName(await api.getPayees()),
  });
  await resending(() => api.sync());
  await api.shutdown();
  return { added: request.transactions.length };
}

// The API package's own open and read, timed from inside (Node's start left out):
// {syncId} -> {transactions, millis}
async function read(request) {
  const started = process.hrtime.bigint();
  await open(request);
  const transactions = await allTransactions();
  await api.getCategories();
  await api.getPayees();
  const millis = millisSince(started);
  await api.shutdown();
  return { transactions: transactions.length, millis };
}

// The fields Actual's API is given for one of brellow's update requests: an edit's notes
// and category, or a split through its parent with every line.
function fieldsFor(update, current) {
  if (!update.lines) {
    const fields = { notes: update.notes };
    if (update.category !== undefined) fields.category = update.category;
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

// brellow's update requests written through the API in one batch and synced, timed from
// the batch's start to the end of the sync: {syncId, requests} -> {written, millis}
async function write(request) {
  await open(request);
  const byId = new Map((await allTransactions()).map((t) => [t.id, t]));
  const started = process.hrtime.bigint();
  await api.batchBudgetUpdates(async () => {
    for (const update of request.requests) {
      await api.updateTransaction(update.id, fieldsFor(update, byId.get(update.id)));
    }
  });
  await resending(() => api.sync());
  const millis = millisSince(started);
  await api.shutdown();
  return { written: request.requests.length, millis };
}

const commands = { create, dump, add, read, write };

commands[process.argv[2]](readInput()).then(
  (result) => {
    writeOut(JSON.stringify(result) + '\n');
    process.exit(0);
  },
  (error) => {
    console.error(`fixture ${process.argv[2]} failed: ${error && (error.message || JSON.stringify(error))}`);
    process.exit(1);
  },
);
