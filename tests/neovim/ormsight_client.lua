-- Drives `ormsight lsp` from Neovim 0.7 (nvim --headless): opens blog/views.py of the
-- workspace in ORMSIGHT_ROOT, waits for diagnostics, types an unfinished lookup and asks for
-- completion, hover and definition; writes what it got as JSON to ORMSIGHT_OUT and quits.
local root = os.getenv('ORMSIGHT_ROOT')
local results = { logs = {}, diagnostics = {} }

local function run()
  -- The configuration the README gives, as a user's init.lua would load it.
  local ormsight = dofile(os.getenv('ORMSIGHT_EDITOR_CONFIG'))
  vim.cmd('filetype on')
  local clients = ormsight.setup({
    cmd = { os.getenv('ORMSIGHT_NODE'), os.getenv('ORMSIGHT_BIN'), 'lsp', '--stdio' },
    debounce = 0,
    handlers = {
      ['window/logMessage'] = function(_, result) table.insert(results.logs, result.message) end,
    },
  })
  vim.cmd('edit ' .. root .. '/blog/views.py')
  local _, client_id = next(clients)
  assert(client_id, 'the client did not start')
  local buf = vim.api.nvim_get_current_buf()
  assert(vim.wait(30000, function() return #vim.diagnostic.get(buf) > 0 end, 50), 'no diagnostics arrived')
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    local code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code)
    table.insert(results.diagnostics, { code = code, line = d.lnum + 1, col = d.col, message = d.message })
  end
  local uri = vim.uri_from_bufnr(buf)
  local function ask(method, line, character)
    local answers = vim.lsp.buf_request_sync(buf, method, { textDocument = { uri = uri }, position = { line = line, character = character } }, 10000)
    for _, a in pairs(answers or {}) do
      if a.result then return a.result end
    end
    return vim.NIL
  end

  -- The quick fix of the first finding with a did-you-mean, asked for with the diagnostics of
  -- its line as the editor's own code-action request sends them, and applied as it applies it.
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    local lsp = d.user_data and d.user_data.lsp
    if lsp and lsp.data and not results.fix then
      local line_diagnostics = vim.lsp.diagnostic.get_line_diagnostics(buf, d.lnum)
      local answers = vim.lsp.buf_request_sync(buf, 'textDocument/codeAction', {
        textDocument = { uri = vim.uri_from_bufnr(buf) }, range = line_diagnostics[1].range, context = { diagnostics = line_diagnostics },
      }, 10000)
      for _, a in pairs(answers or {}) do
        local action = a.result and a.result[1]
        if action then
          vim.lsp.util.apply_workspace_edit(action.edit, 'utf-16')
          results.fix = { title = action.title, line = d.lnum + 1, text = vim.api.nvim_buf_get_lines(buf, d.lnum, d.lnum + 1, false)[1] }
        end
      end
    end
  end

  -- Hover and definition on `author` in line 9: Post.objects.filter(author__name__icontains=...
  local line9 = vim.api.nvim_buf_get_lines(buf, 8, 9, false)[1]
  local col = string.find(line9, 'author__', 1, true)
  results.hover = ask('textDocument/hover', 8, col)
  results.definition = ask('textDocument/definition', 8, col)

  -- Type an unfinished lookup (the buffer no longer parses) and complete it.
  local n = vim.api.nvim_buf_line_count(buf)
  vim.api.nvim_buf_set_lines(buf, n, n, false, { '', 'def typing():', '    Post.objects.filter(auth' })
  results.completion_line = n + 2
  results.completion = ask('textDocument/completion', n + 2, 28)
  vim.api.nvim_buf_set_lines(buf, n + 2, n + 3, false, { '    Post.objects.' })
  results.members = ask('textDocument/completion', n + 2, 17)
  vim.lsp.stop_client(client_id)
end

local ok, err = pcall(run)
if not ok then results.error = tostring(err) end
local file = io.open(os.getenv('ORMSIGHT_OUT'), 'w')
file:write(vim.fn.json_encode(results))
file:close()
vim.cmd('qa!')
