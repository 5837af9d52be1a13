#pragma once

// Lua functions the script tests share: eq, fails (with the calling script's
// position stripped from the error), and the texts of the bindings' argument
// and assignment errors. Run in a state before the tests' scripts.
inline constexpr const char* kLuaTestHelpers = R"lua(
function eq(got, want, what)
  if got ~= want then
    error(string.format("%s: got %s, want %s", what or "?", tostring(got), tostring(want)), 2)
  end
end

function fails(f, want, what)
  local ok, err = pcall(f)
  if ok then error((what or "?") .. ": no error", 2) end
  -- Errors raised in a C function carry the calling script's position.
  err = string.gsub(tostring(err), '^%[string "[^"]*"%]:%d+: ', "")
  if want ~= nil and err ~= want then
    error(string.format("%s: error %q, want %q", what or "?", tostring(err), want), 2)
  end
end

function arg_error(name, n, got, want)
  return string.format("error in function '%s'.\n     argument #%d is '%s'; '%s' expected.\n",
                       name, n, got, want)
end

function value_error(got, want)
  return string.format("invalid type in variable assignment.\n     value is '%s'; '%s' expected.\n",
                       got, want)
end
)lua";
