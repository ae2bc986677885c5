// PowerShell: a native argument completer switching on the subcommand path.
#include "cli/parser/completion.hpp"
#include "cli/parser/completion_walk.hpp"

namespace brinvalk::cli::parser {

namespace {

std::string quoted(const std::string& s) { return "'" + completion::replace_all(s, "'", "''") + "'"; }

std::string key_of(const CommandPath& path) {
  std::string out;
  for (const Command* c : path) out += (out.empty() ? "" : ";") + c->name;
  return out;
}

// A result whose tooltip is its description, or its own text when it has none
// (PowerShell refuses an empty tooltip).
std::string result(const std::string& text, const std::string& kind, const std::string& desc) {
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
  out += "    $commandElements = $commandAst.CommandElements\n";
  out += "    $command = @(\n";
  out += "        " + quoted(root.name) + "\n";
  out += "        for ($i = 1; $i -lt $commandElements.Count; $i++) {\n";
  out += "            $element = $commandElements[$i]\n";
  out += "            if ($element -isnot [StringConstantExpressionAst] -or\n";
  out += "                $element.StringConstantType -ne [StringConstantType]::BareWord -or\n";
  out += "                $element.Value.StartsWith('-') -or\n";
  out += "                $element.Value -eq $wordToComplete) {\n";
  out += "                break\n";
  out += "            }\n";
  out += "            $element.Value\n";
  out += "        }) -join ';'\n\n";
  out += "    $completions = @(switch ($command) {\n";
  completion::for_each_command({&root}, [&](const CommandPath& path) {
    const Command& cmd = *path.back();
    out += "        " + quoted(key_of(path)) + " {\n";
    for (const Arg* a : completion::options_of(path)) {
      std::string desc = completion::describe(*a, cmd);
      if (a->short_name) out += result(std::string("-") + a->short_name, "ParameterName", desc);
      if (!a->long_name.empty()) out += result("--" + a->long_name, "ParameterName", desc);
    }
    for (const Arg* p : completion::positionals_of(cmd))
      for (const auto& v : p->choices) out += result(std::string(v.name), "ParameterValue", std::string(v.help));
    for (const Command* sub : listed_subcommands(cmd)) out += result(sub->name, "ParameterValue", sub->about);
    out += "            break\n";
    out += "        }\n";
    completion::for_each_help_level(path, [&](const CommandPath& typed, const std::vector<const Command*>& next) {
      out += "        " + quoted(key_of(typed)) + " {\n";
      for (const Command* sub : next) out += result(sub->name, "ParameterValue", sub->about);
      out += "            break\n";
      out += "        }\n";
    });
  });
  out += "    })\n\n";
  out += "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n";
  out += "        Sort-Object -Property ListItemText\n";
  out += "}\n";
  return out;
}

}  // namespace brinvalk::cli::parser
