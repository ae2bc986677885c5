// elvish: an argument completer keyed by the subcommand path typed.
#include "cli/parser/completion.hpp"
#include "cli/parser/completion_walk.hpp"

namespace brinvalk::cli::parser {

namespace {

// Doubling is the one escape an elvish single-quoted string knows, so `don't` becomes `'don''t'`.
std::string quoted(const std::string& s) { return "'" + completion::replace_all(s, "'", "''") + "'"; }

// Joins the names with `;`, as in `app;cards;scenarios`. The generated script builds the same
// string from the typed words, so the separator here and in the emitted loop must stay equal.
std::string key_of(const CommandPath& path) {
  std::string out;
  for (const Command* c : path) out += (out.empty() ? "" : ";") + c->name;
  return out;
}

}  // namespace

std::string elvish_completion(const Command& root) {
  std::string out;
  out += "use builtin;\n";
  out += "use str;\n\n";
  out += "set edit:completion:arg-completer[" + root.name + "] = {|@words|\n";
  out += "    fn cand {|text desc|\n";
  out += "        edit:complex-candidate $text &display=$text' '$desc\n";
  out += "    }\n";
  // Writes one map entry, a key and a lambda that prints its candidates. It appends to `out` at
  // once, so it may only be called between the opening and closing bracket of a map.
  auto entry = [&](const std::string& key, const std::vector<std::pair<std::string, std::string>>& cands) {
    out += "        &" + quoted(key) + "= {\n";
    for (const auto& [text, desc] : cands) out += "            cand " + quoted(text) + " " + quoted(desc) + "\n";
    out += "        }\n";
  };
  // The words of a value set, offered after the option that takes them.
  out += "    var values = [\n";
  completion::for_each_command({&root}, [&](const CommandPath& path) {
    for (const Arg* a : completion::options_of(path)) {
      if (a->choices.empty()) continue;
      std::vector<std::pair<std::string, std::string>> words;
      for (const auto& v : a->choices) words.emplace_back(std::string(v.name), std::string(v.help));
      // The option joins the command key as one more part, as in `app;cards;-f`, with an entry for
      // each spelling, because the script looks up the word exactly as typed.
      if (a->short_name) entry(key_of(path) + ";-" + a->short_name, words);
      if (!a->long_name.empty()) entry(key_of(path) + ";--" + a->long_name, words);
    }
  });
  out += "    ]\n";
  out += "    var completions = [\n";
  completion::for_each_command({&root}, [&](const CommandPath& path) {
    const Command& cmd = *path.back();
    std::vector<std::pair<std::string, std::string>> cands;
    for (const Arg* a : completion::options_of(path)) {
      std::string desc = completion::describe(*a, cmd);
      if (a->short_name) cands.emplace_back(std::string("-") + a->short_name, desc);
      if (!a->long_name.empty()) cands.emplace_back("--" + a->long_name, desc);
    }
    // The values of all positionals are offered together, whatever number of them has been typed
    // already.
    for (const Arg* p : completion::positionals_of(cmd))
      for (const auto& v : p->choices) cands.emplace_back(std::string(v.name), std::string(v.help));
    for (const Command* sub : listed_subcommands(cmd)) cands.emplace_back(sub->name, sub->about);
    entry(key_of(path), cands);
    // The walk leaves out the built-in `help`, so its paths get entries here. Without a key for
    // `app;help` and `app;help;cards` the script would stop descending at `help`.
    completion::for_each_help_level(path, [&](const CommandPath& typed, const std::vector<const Command*>& next) {
      std::vector<std::pair<std::string, std::string>> names;
      for (const Command* sub : next) names.emplace_back(sub->name, sub->about);
      entry(key_of(typed), names);
    });
  });
  out += "    ]\n";
  // Options, their values and positionals are passed over: only the words
  // that name a subcommand lead down the tree.
  out += "    var command = " + quoted(root.name) + "\n";
  // The slice leaves out the program name and the last word, which is still being completed. A
  // word extends the key when the longer key exists in the map, so `app -v cards` still leads to
  // `app;cards`.
  out += "    for word $words[1..-1] {\n";
  out += "        if (has-key $completions $command';'$word) {\n";
  out += "            set command = $command';'$word\n";
  out += "        }\n";
  out += "    }\n";
  out += "    var option = ''\n";
  // The word before the one being completed may be an option awaiting its value. With the program
  // name alone there is no such word, and the key stays empty.
  out += "    if (> (count $words) 1) {\n";
  out += "        set option = $command';'$words[-2]\n";
  out += "    }\n";
  // Value sets come first: right after such an option its values are offered in place of the
  // command's own candidates. The key is tested before indexing, as elvish raises an exception for
  // a missing one.
  out += "    if (has-key $values $option) {\n";
  out += "        $values[$option]\n";
  out += "    } elif (has-key $completions $command) {\n";
  out += "        $completions[$command]\n";
  out += "    }\n";
  out += "}\n";
  return out;
}

}  // namespace brinvalk::cli::parser
