// PowerShell: a native argument completer switching on the subcommand path.
#include "cli/parser/completion.hpp"
#include "cli/parser/completion_walk.hpp"

namespace brinvalk::cli::parser {

namespace {

// A single-quoted PowerShell string expands nothing and writes `'` as `''`, so names and help
// texts with `$` pass through unchanged.
std::string quoted(const std::string& s) { return "'" + completion::replace_all(s, "'", "''") + "'"; }

// The same `;` is used by the emitted script when it adds typed words to `$command`. Both sides
// must agree or no branch of the switches matches.
std::string key_of(const CommandPath& path) {
  std::string out;
  for (const Command* c : path) out += (out.empty() ? "" : ";") + c->name;
  return out;
}

// A result whose tooltip is its description, or its own text when it has none
// (PowerShell refuses an empty tooltip).
std::string result(const std::string& text, const std::string& kind, const std::string& desc) {
  // The text is passed twice, as the text to insert and as the entry shown in the list.
  return "            [CompletionResult]::new(" + quoted(text) + ", " + quoted(text) +
         ", [CompletionResultType]::" + kind + ", " + quoted(desc.empty() ? text : desc) + ")\n";
}

}  // namespace

std::string powershell_completion(const Command& root) {
  std::string out;
  out += "using namespace System.Management.Automation\n";
  out += "using namespace System.Management.Automation.Language\n\n";
  out += "Register-ArgumentCompleter -Native -CommandName " + quoted(root.name) + " -ScriptBlock {\n";
  out += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
  // Options, their values and positionals are passed over: only the words
  // that name a subcommand lead down the tree.
  out += "    $subcommands = @{\n";
  // Collects every path the script may descend to, those of the built-in `help` included. The root
  // is left out because `$command` starts with it.
  completion::for_each_command({&root}, [&](const CommandPath& path) {
    if (path.size() > 1) out += "        " + quoted(key_of(path)) + " = $true\n";
    completion::for_each_help_level(path, [&](const CommandPath& typed, const std::vector<const Command*>&) {
      out += "        " + quoted(key_of(typed)) + " = $true\n";
    });
  });
  out += "    }\n";
  out += "    $commandElements = $commandAst.CommandElements\n";
  out += "    $command = " + quoted(root.name) + "\n";
  // Starts at 1 to pass over the program name. An element that ends at or after the cursor is
  // still being typed, so it must not count as a subcommand yet: in `app cards` with the cursor
  // right behind the `s`, `$command` stays `app`, and one space later it becomes `app;cards`.
  out += "    for ($i = 1; $i -lt $commandElements.Count; $i++) {\n";
  out += "        $element = $commandElements[$i]\n";
  out += "        if ($element.Extent.EndOffset -ge $cursorPosition) {\n";
  out += "            break\n";
  out += "        }\n";
  // Only literal words have a `Value` to compare; variables and other expressions are skipped.
  out += "        if ($element -is [StringConstantExpressionAst] -and\n";
  out += "            $subcommands.ContainsKey($command + ';' + $element.Value)) {\n";
  out += "            $command += ';' + $element.Value\n";
  out += "        }\n";
  out += "    }\n\n";
  // The words of a value set, offered after the option that takes them.
  out += "    $previous = ''\n";
  out += "    foreach ($element in $commandElements) {\n";
  out += "        if ($element.Extent.EndOffset -lt $cursorPosition) {\n";
  out += "            $previous = $element.ToString()\n";
  out += "        }\n";
  out += "    }\n";
  // First switch: the key is the command plus the word before the cursor, as in
  // `app;cards;--format`. The `@(...)` keeps the result an array even for no match or a single
  // one, so that `Count` can be tested below.
  out += "    $completions = @(switch ($command + ';' + $previous) {\n";
  completion::for_each_command({&root}, [&](const CommandPath& path) {
    for (const Arg* a : completion::options_of(path)) {
      if (a->choices.empty()) continue;
      std::vector<std::string> keys;
      if (a->short_name) keys.push_back(key_of(path) + ";-" + a->short_name);
      if (!a->long_name.empty()) keys.push_back(key_of(path) + ";--" + a->long_name);
      // The short and the long spelling each get a branch of their own with the same values, since
      // the script compares the option as typed.
      for (const auto& key : keys) {
        out += "        " + quoted(key) + " {\n";
        for (const auto& v : a->choices) out += result(std::string(v.name), "ParameterValue", std::string(v.help));
        out += "            break\n";
        out += "        }\n";
      }
    }
  });
  out += "    })\n";
  // The command's own candidates are built only when the previous word asked for no value set.
  out += "    if ($completions.Count -eq 0) {\n";
  out += "    $completions = @(switch ($command) {\n";
  completion::for_each_command({&root}, [&](const CommandPath& path) {
    const Command& cmd = *path.back();
    // Every command gets a branch, even one without subcommands, as its options are still to be
    // offered.
    out += "        " + quoted(key_of(path)) + " {\n";
    for (const Arg* a : completion::options_of(path)) {
      std::string desc = completion::describe(*a, cmd);
      if (a->short_name) out += result(std::string("-") + a->short_name, "ParameterName", desc);
      if (!a->long_name.empty()) out += result("--" + a->long_name, "ParameterName", desc);
    }
    for (const Arg* p : completion::positionals_of(cmd))
      for (const auto& v : p->choices) out += result(std::string(v.name), "ParameterValue", std::string(v.help));
    for (const Command* sub : listed_subcommands(cmd)) out += result(sub->name, "ParameterValue", sub->about);
    // `break` leaves the switch; without it PowerShell would go on to test the remaining branches.
    out += "            break\n";
    out += "        }\n";
    // Parallel to the keys put into `$subcommands`: each `help` path the script can reach has a
    // branch here, listing the words that may follow it.
    completion::for_each_help_level(path, [&](const CommandPath& typed, const std::vector<const Command*>& next) {
      out += "        " + quoted(key_of(typed)) + " {\n";
      for (const Command* sub : next) out += result(sub->name, "ParameterValue", sub->about);
      out += "            break\n";
      out += "        }\n";
    });
  });
  out += "    })\n";
  out += "    }\n\n";
  // The switches ignore what was typed of the current word, so the prefix filter comes last. An
  // empty word leaves the bare pattern `*`, which keeps everything.
  out += "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n";
  out += "        Sort-Object -Property ListItemText\n";
  out += "}\n";
  return out;
}

}  // namespace brinvalk::cli::parser
