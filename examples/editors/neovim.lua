-- ormsight's language server in Neovim 0.7 or newer, with the built-in client (no plugin).
-- In init.lua:
--   dofile('/path/to/ormsight/examples/editors/neovim.lua').setup({
--     init_options = { analysis = 'django', pythonPaths = { '.venv/lib/python3.12/site-packages' } },
--   })
-- Every Python buffer is attached to one server per project: the nearest directory above it
-- holding manage.py or pyproject.toml, else the current directory.
local M = {}

-- The client configuration; `opts` may set cmd, root_dir, init_options, handlers and
-- debounce (milliseconds between an edit and its didChange, default 150).
function M.config(opts)
  opts = opts or {}
  return {
    name = 'ormsight',
    cmd = opts.cmd or { 'ormsight', 'lsp', '--stdio' },
    cmd_cwd = opts.root_dir,
    root_dir = opts.root_dir,
    init_options = opts.init_options or { analysis = 'django' },
    flags = { debounce_text_changes = opts.debounce or 150 },
    handlers = opts.handlers,
  }
end

local function project_root(file)
  local dir = vim.fn.fnamemodify(file, ':p:h')
  for _, marker in ipairs({ 'manage.py', 'pyproject.toml' }) do
    local found = vim.fn.findfile(marker, dir .. ';')
    if found ~= '' then return vim.fn.fnamemodify(found, ':p:h') end
  end
  return vim.fn.getcwd()
end

function M.setup(opts)
  opts = opts or {}
  local clients = {}  -- project root -> client id
  vim.api.nvim_create_autocmd('FileType', {
    pattern = 'python',
    callback = function(args)
      local root = opts.root_dir or project_root(vim.api.nvim_buf_get_name(args.buf))
      if not clients[root] then
        clients[root] = vim.lsp.start_client(M.config(vim.tbl_extend('force', opts, { root_dir = root })))
      end
      if clients[root] then vim.lsp.buf_attach_client(args.buf, clients[root]) end
    end,
  })
  return clients
end

return M
