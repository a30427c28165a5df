// Passphrases of the recovery kit: the character steps that turn random bytes
// into a proposed passphrase, the normal forms a passphrase is brought into
// before it is rated, and the rating itself.
//
// A kit sealed under a guessable passphrase hands the person's recovery phrase
// to whoever finds the file, so every passphrase is rated before a kit is
// sealed under it: at least 12 characters, no reuse of the recovery words, no
// common password, and keyboard or alphabet runs count as one character.
//
// All functions are pure and keep no state; any thread may call them at once.
// Passphrases and recovery words are secret: the rating wipes its own copies,
// and callers wipe theirs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm_vault::recovery_kit {

// ---- Normal forms --------------------------------------------------------

// Returns the pieces of `text` between the separators " ", "-", "_" and ".",
// in order, without empty pieces; the views refer into `text`. Other white
// space (tabs, line breaks) does not separate. REQUIRES: `text` is UTF-8.
std::vector<std::string_view> passphrase_words(std::string_view text);

// Returns `chars` with look-alike digits and symbols replaced by the letters
// they imitate ("!" and "1" -> "i", "$" and "5" -> "s", "0" -> "o", "3" -> "e",
// "4" and "@" -> "a", "7" -> "t", "8" -> "b"); same length, others unchanged.
std::vector<char32_t> leet_normalised(std::span<const char32_t> chars);

// Appends to `out` one character per character of `chars`: the digit on the
// same key of a US keyboard for "!@#$%^&*()" ("!" -> "1", ..., ")" -> "0"), the
// character itself otherwise.
void unshifted_digits(std::span<const char32_t> chars, std::vector<char32_t>& out);

// ---- Characters and groups of a generated passphrase --------------------

// The 32 characters of generated passphrases: digits, then capital letters
// without I, L, O and U.
inline constexpr std::string_view kPassphraseAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Returns one alphabet character per byte, indexed by the byte's low five bits
// (uniform for uniform bytes).
std::vector<char32_t> passphrase_chars(std::span<const std::uint8_t> bytes);

// Returns `chars` cut, in order, into texts of `group_size` characters (the
// last one shorter when the count is not a multiple); no texts for no
// characters. REQUIRES: group_size >= 1.
std::vector<std::string> passphrase_groups(std::span<const char32_t> chars, std::size_t group_size);

// ---- Recovery words -----------------------------------------------------

// Returns the words of `texts`: each text split at Unicode White_Space, each
// piece lower-cased with full Unicode case mapping, empty pieces dropped, the
// pieces of all texts in order. The result is secret: wipe it
// (`wipe_words`) when done.
std::vector<std::string> normalize_recovery_words(std::span<const std::string> texts);

// Overwrites every word with zero bytes, then empties the list.
void wipe_words(std::vector<std::string>& words) noexcept;

// ---- Character steps of the rating ---------------------------------------
//
// The rating skips the separators " ", "-" and "_" when it looks for keyboard
// walks; the full stop is an ordinary character here. Lists made from a
// passphrase are secret: the caller wipes them.

// The sequences whose runs count as one character, in this order: the
// alphabet, "01234567890", and the keyboard rows "qwertyuiop", "asdfghjkl",
// "zxcvbnm", "qwertzuiop" and "azertyuiop"; one character list each.
std::vector<std::vector<char32_t>> sequence_char_lists();

// The characters of `text` (UTF-8) other than the separators, in order.
std::vector<char32_t> chars_without_separators(std::string_view text);

// The positions in [begin, end) whose character is not a separator.
// REQUIRES: begin <= end <= chars.size().
std::vector<std::size_t> non_separator_positions(std::span<const char32_t> chars, std::size_t begin,
                                                 std::size_t end);

// The characters at `positions`, in the order of the positions.
// REQUIRES: every position < chars.size().
std::vector<char32_t> chars_at_positions(std::span<const char32_t> chars,
                                         std::span<const std::size_t> positions);

// For each position in [begin, end): true exactly when `first` is true there
// and `second` false. REQUIRES: end <= the size of both lists.
std::vector<bool> first_flag_only(const std::vector<bool>& first, const std::vector<bool>& second,
                                  std::size_t begin, std::size_t end);

// ---- Rating ---------------------------------------------------------------

struct PassphraseStrength {
  double estimated_bits = 0.0;
  bool acceptable = false;
  std::string reason;  // empty when acceptable, else one of the three sentences below
};

inline constexpr std::string_view kReasonTooShort = "use at least 12 characters";
inline constexpr std::string_view kReasonReusesPhrase =
    "do not reuse words from the recovery phrase";
inline constexpr std::string_view kReasonTooWeak =
    "too easy to guess; use a longer passphrase or the generated one";

// Rates `passphrase` (after NFKC) against the recovery words `words` (may be
// empty). Acceptable at 50 estimated bits or more; a passphrase under 12
// characters, or with three or more words of the recovery phrase, is refused
// with 0 bits. Never fails; ill-formed UTF-8 is rated as its replacement
// characters.
PassphraseStrength passphrase_strength(std::string_view passphrase,
                                       std::span<const std::string> words);

}  // namespace qm_vault::recovery_kit
