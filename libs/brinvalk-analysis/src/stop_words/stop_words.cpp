/*
 * Turns the stored texts into one word set per language and finds the set that fits a page's
 * language tag. The sets are built once, on the first call of stop_word_lists, and the lookups
 * read that same shared copy. stopword_language reduces a raw tag such as "en-US" to a code that
 * has a list, and stopwords_for takes that code to the words. The two are separate steps because
 * stopwords_for compares codes exactly and does no clean-up of its own.
 */
#include "brinvalk/analysis/stop_words.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::stop_words {
namespace {

// The stored texts: words separated by single spaces.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTexts = {{
    {"en",
     "a about above after again against all am an and any are aren't as at be because been "
     "before being below between both but by can can't cannot could couldn't did didn't do does "
     "doesn't doing don't down during each few for from further had hadn't has hasn't have "
     "haven't having he he'd he'll he's her here here's hers herself him himself his how how's i "
     "i'd i'll i'm i've if in into is isn't it it's its itself let's me more most mustn't my "
     "myself no nor not of off on once only or other ought our ours ourselves out over own same "
     "shan't she she'd she'll she's should shouldn't so some such than that that's the their "
     "theirs them themselves then there there's these they they'd they'll they're they've this "
     "those through to too under until up very was wasn't we we'd we'll we're we've were weren't "
     "what what's when when's where where's which while who who's whom why why's with won't "
     "would wouldn't you you'd you'll you're you've your yours yourself yourselves s t"},
    {"it",
     "a ad al allo alla alle agli ai anche che chi ci come con contro cui da dal dallo dalla "
     "dalle dagli dai degli dei del dello della delle di dove e ed è era essere gli ha hanno ho "
     "i il in io la le lei lo loro lui ma me mi mia mie miei mio ne nei nel nella nelle negli "
     "nello non noi nostra nostre nostri nostro o per perché più quale quali quando quanto "
     "quella quelle quelli quello questa queste questi questo se si sia sono su sua sue suoi suo "
     "sul sulla sulle sugli sui sullo te ti tra fra tu tua tue tuoi tuo tutti tutto un una uno "
     "vi voi vostra vostre vostri vostro l' un' dell' all' nell' sull' dall'"},
    {"fr",
     "a à au aux avec ce ces cet cette dans de des du elle elles en est et être il ils je j' l' "
     "la le les leur leurs lui ma mais me même mes moi mon ne nos notre nous on ou où par pas "
     "pour qu' que quel quelle quelles quels qui sa se ses si son sur ta te tes toi ton tu un "
     "une vos votre vous y d' c' s' n' m' t' qu aux entre sans sous très plus comme aussi ainsi "
     "donc car"},
    {"de",
     "aber alle als also am an auch auf aus bei bin bis bist da damit dann das dass daß dein "
     "deine dem den der des dich die dies diese dieser dieses dir doch dort du durch ein eine "
     "einem einen einer eines er es euch euer für hat hatte hier ich ihm ihn ihr ihre im in ist "
     "ja jede jeder kann kein keine mein meine mich mir mit nach nicht noch nur oder ohne sehr "
     "sein seine sich sie sind so über um und uns unser unter von vor war was weil wenn wer wie "
     "wir wird wo zu zum zur"},
    {"es",
     "a al algo ante como con contra cual cuando de del desde donde e el ella ellas ellos en "
     "entre era es esa esas ese eso esos esta estas este esto estos fue ha han hasta hay la las "
     "le les lo los más mi mis mucho muy ni no nos nosotros o os otra otro para pero por porque "
     "que quien se sea sin sobre su sus también tu tus un una uno unos y ya yo"},
    {"pt",
     "a ao aos as até com como da das de dela dele deles do dos e é ela elas ele eles em entre "
     "era essa esse esta este eu foi há isso isto já mais mas me meu minha muito na nas não nem "
     "no nos nós o os ou para pela pelas pelo pelos por qual quando que quem se sem seu sua são "
     "também te tem um uma uns você vocês à às"},
    {"nl",
     "aan al als bij dat de den der deze die dit door dus een en er geen had heb heeft hem het "
     "hier hij hoe haar ik in is je kan maar me mij met mijn na naar niet nog nu of om omdat "
     "onder ons ook op over reeds te tot u uit van veel voor want waren was wat we wel wij zal "
     "ze zei zelf zich zij zijn zo zou"},
    {"pl",
     "a aby ale am bardzo bez bo by być był była było były co czy dla do gdy go i ich ja jak "
     "jako je jego jej jest już ku która które który lub ma mi mnie mogą może my na nad nam nas "
     "nie nim niż o od oraz po pod ponad przed przez przy się są ta tak także tam te ten to tu "
     "ty tylko u w we wiele wszystko z za ze że"},
    {"tr",
     "acaba ama ancak artık bana ben beni benim bir biz bu çok çünkü da daha de değil diye en "
     "gibi hem hep hepsi her için ile ise kadar ki kim mi mı mu mü ne neden nerede nasıl o sanki "
     "siz şey şu ve veya ya yani"},
}};

// Makes one list per entry of kTexts, in the same order. Codes and words go in as spelt, with no
// case folding. A new entry needs a lower-case code without "-" or "_", since stopword_language
// lowers the tag and cuts it there before comparing; a code such as "pt-br" could never be matched
// by it.
std::vector<StopWordList> build_lists() {
  std::vector<StopWordList> lists;
  lists.reserve(kTexts.size());
  for (const auto& [code, text] : kTexts) {
    StopWordList list{code, {}};
    std::size_t i = 0;
    while (i < text.size()) {
      // The last word has no space after it: find returns npos, min turns that into the text's
      // size, and i then steps past the end and stops the loop. For "a about", the first pass
      // takes bytes 0 to 1 and the second 2 to 7. Splitting on the space byte cannot cut an
      // accented letter, as UTF-8 never uses that byte inside a longer character.
      const std::size_t end = std::min(text.find(' ', i), text.size());
      // A doubled or trailing space gives end equal to i, and no empty word is added.
      if (end > i) list.words.insert(text.substr(i, end - i));
      i = end + 1;
    }
    lists.push_back(std::move(list));
  }
  return lists;
}

}  // namespace

// The static is initialised on first use, once even when several threads arrive together, and is
// const afterwards. The spans, word-set pointers and codes handed out from it therefore stay valid
// until the program's statics are destroyed.
std::span<const StopWordList> stop_word_lists() {
  static const std::vector<StopWordList> lists = build_lists();
  return lists;
}

// Null means there is no list for the code. The match is exact, so "EN" or "en-US" finds nothing;
// pass such tags through stopword_language first.
const WordSet* stopwords_for(std::string_view code) {
  for (const auto& list : stop_word_lists())
    if (list.code == code) return &list.words;
  return nullptr;
}

// A missing language and an unsupported one differ: no tag falls back to English, while a tag
// without a list, such as "ja", gives nullopt. " PT_br " is trimmed, lowered to "pt_br" and cut to
// "pt".
std::optional<std::string_view> stopword_language(std::optional<std::string_view> lang) {
  std::string lowered = text::lowercase(core::trim_unicode_ws(lang.value_or("")));
  // A view into lowered, which has to stay alive and unchanged while code is in use.
  std::string_view code = lowered;
  code = code.substr(0, code.find_first_of("_-"));
  // Tested after the cut, so a blank tag and one that starts with a separator, such as "-x", also
  // count as English.
  if (code.empty()) code = "en";
  for (const auto& list : stop_word_lists())
    if (list.code == code) return list.code;
  return std::nullopt;
}

}  // namespace brinvalk::analysis::stop_words
