/*
 * Turns one or two bytes into a token and answers what the parser asks about it: precedence,
 * operator row, matching closer and compound assignment. BuildLookupTables() must succeed before
 * LookupToken() finds anything; it fills a heap block and g_Compound, then publishes the block in
 * g_Tables, whose non-null value marks both as ready. A lookup reduces each byte to a small class,
 * and the two classes index one entry that holds an answer for each context. The globals are
 * shared between parsers and have no lock, so building and freeing must not overlap with parsing.
 */
#include "cp_parser.h"
#include "cp_parser_tables.h"
#include "cp_operator_table.h"
#include "cp_log.h"

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_string.h"

namespace Flarewisp
{
	using namespace Compiler;

	namespace
	{
		// Bits 0-5 level, bit 6 prefix follows, bit 7 right-associative.
		constexpr u8	kPrecedence[Token_Count] =
		{
			66, 2, 66, 2, 66, 2, 2, 195, 195, 195, 195, 195, 195, 195, 69, 69, 69, 70, 70, 70, 71, 71, 72, 72, 72, 72, 72, 72, 74, 75, 76, 195, 77, 78,
			80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 89, 90, 26,
		};

		// 44 marks a token with no operator row, as for '(' (0) and ';' (46). '[' (2) does have
		// one, row 6, so the row alone does not tell openers from operators.
		constexpr u32	kTokenRow[Token_Count] =
		{
			44, 44, 6, 44, 7, 10, 11, 14, 8, 9, 13, 12, 15, 16, 3, 4, 5, 0, 1, 2, 17, 18, 23, 24, 25, 26, 27, 28, 20, 22, 21, 31, 29, 30,
			32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 44, 44,
		};

		// The first byte's class, the second byte's class, and the pair table
		// indexed by (second class & 7) * 32 + (first class & 31).
		enum : u32
		{
			// One past the last index of each class list, which hold 25 and 7 bytes. Classes must
			// stay below 32 and 8, or the index masks would fold them together.
			kFirstOther = 25,
			kSecondOther = 7,
		};

		struct SLookupBlock
		{
			u8		m_Pairs[256][4];		// token after operand, token prefix, length after operand, length prefix
			u32		m_FirstClass[256];
			u32		m_SecondClass[256];
			s32		m_Closing[Token_Count];
		};
		// 1024 + 1024 + 1024 + 49 * 4 bytes, with no padding.
		static_assert(sizeof(SLookupBlock) == 3268);

		SLookupBlock	*g_Tables = nullptr;
		// Lives outside the block and is zero until filled. 0 is a valid token, so readers check
		// g_Tables first.
		s32				g_Compound[Token_Count];

		// The index of a byte in a class list, or `other`.
		u32		ClassIn(const char *chars, u8 c, u32 other)
		{
			// The loop ends at the terminator before comparing it, so a zero byte gets `other`.
			for (u32 i = 0; chars[i] != 0; ++i)
			{
				if (u8(chars[i]) == c)
					return i;
			}
			return other;
		}
		u32		FirstClassOf(u8 c) { return ClassIn("()[]{}*/%+-<>=&|^~!,.?'\";", c, kFirstOther); }
		u32		SecondClassOf(u8 c) { return ClassIn("=+-&|><", c, kSecondOther); }

		// One row of the pair table: a first byte, the tokens it gives alone in
		// each context, and the two-byte forms (second byte, token, context).
		struct SPairRow
		{
			char	m_First;
			// -1 means no token in that context. For example '-' is 18 after an operand and 11 as
			// a prefix, while "--" is 6 or 9.
			s32		m_AfterOperand;
			s32		m_Prefix;
			char	m_Second[2];
			s32		m_SecondAfterOperand[2];
			s32		m_SecondPrefix[2];
		};

		constexpr SPairRow	kPairRows[] =
		{
			{ '(', 0, 0, {}, {}, {} },
			{ ')', 1, 1, {}, {}, {} },
			{ '[', 2, -1, {}, {}, {} },
			{ ']', 3, -1, {}, {}, {} },
			{ '{', 47, 47, {}, {}, {} },
			{ '}', 48, 48, {}, {}, {} },
			{ ';', 46, 46, {}, {}, {} },
			{ '.', 4, -1, {}, {}, {} },
			{ '*', 14, 12, {}, {}, {} },
			{ '/', 15, -1, {}, {}, {} },
			{ '%', 16, -1, {}, {}, {} },
			{ '+', 17, 10, { '+' }, { 5 }, { 8 } },
			{ '-', 18, 11, { '-' }, { 6 }, { 9 } },
			{ '~', 19, 7, {}, {}, {} },
			{ '<', 22, -1, { '=', '<' }, { 23, 20 }, { -1, -1 } },
			{ '>', 24, -1, { '=', '>' }, { 25, 21 }, { -1, -1 } },
			{ '=', 34, -1, { '=' }, { 26 }, { -1 } },
			{ '&', 28, 13, { '&' }, { 32 }, { 13 } },
			{ '|', 30, -1, { '|' }, { 33 }, { -1 } },
			{ '^', 29, -1, {}, {}, {} },
			{ '!', -1, 31, { '=' }, { 27 }, { 31 } },
		};

		void	SetPair(SLookupBlock &block, u32 first, u32 second, s32 afterOperand, u32 afterLength, s32 prefix, u32 prefixLength)
		{
			// Bytes 0 and 1 are the tokens, 2 and 3 their lengths, so a context picks
			// entry[context] and entry[2 + context]. 0xFF stands for no token, so token numbers
			// must stay below 255.
			u8	*entry = block.m_Pairs[(second & 7) * 32 + (first & 31)];
			entry[0] = afterOperand < 0 ? 0xFF : u8(afterOperand);
			entry[1] = prefix < 0 ? 0xFF : u8(prefix);
			entry[2] = afterOperand < 0 ? 0 : u8(afterLength);
			entry[3] = prefix < 0 ? 0 : u8(prefixLength);
		}

		void	FillBlock(SLookupBlock &block)
		{
			for (u32 c = 0; c < 256; ++c)
			{
				block.m_FirstClass[c] = FirstClassOf(u8(c));
				block.m_SecondClass[c] = SecondClassOf(u8(c));
			}
			// The block is raw memory, so each slot is first set to no token. Bytes without a row,
			// such as ',' and '?', keep that.
			for (u32 i = 0; i < 256; ++i)
				SetPair(block, i % 32, i / 32, -1, 0, -1, 0);
			for (const SPairRow &row : kPairRows)
			{
				const u32	first = FirstClassOf(u8(row.m_First));
				// The single byte is written for all eight second classes first; the two-byte
				// forms below then replace their own slot. The other order would erase them.
				for (u32 second = 0; second < 8; ++second)
					SetPair(block, first, second, row.m_AfterOperand, 1, row.m_Prefix, 1);
				for (u32 k = 0; k < 2 && row.m_Second[k] != 0; ++k)
				{
					const u32	second = SecondClassOf(u8(row.m_Second[k]));
					// A two-byte form exists in a context only when it names a token
					// there; otherwise the single byte is read.
					const s32	after = row.m_SecondAfterOperand[k];
					const s32	prefix = row.m_SecondPrefix[k];
					// A pair that names the same prefix token as its first byte is read one byte
					// at a time: "&&" before an operand gives 13 with length 1, then 13 again.
					const bool	prefixPair = prefix >= 0 && prefix != row.m_Prefix;
					SetPair(block, first, second,
							after >= 0 ? after : row.m_AfterOperand, after >= 0 ? 2 : 1,
							prefixPair ? prefix : row.m_Prefix, prefixPair ? 2 : 1);
				}
			}
			for (s32 &t : block.m_Closing)
				t = -1;
			block.m_Closing[Token_OpenParen] = Token_CloseParen;
			block.m_Closing[Token_OpenBracket] = Token_CloseBracket;
			block.m_Closing[Token_OpenBrace] = Token_CloseBrace;
		}

		void	FillCompound()
		{
			// The empty mark must be -1 because 0 is the token of '('. Comparisons get no entry
			// here: "<=" and "==" come from the pair table.
			for (s32 &t : g_Compound)
				t = -1;
			g_Compound[14] = 38;
			g_Compound[15] = 39;
			g_Compound[16] = 40;
			g_Compound[17] = 35;
			g_Compound[18] = 36;
			g_Compound[19] = 37;
			g_Compound[20] = 44;
			g_Compound[21] = 45;
			g_Compound[28] = 41;
			g_Compound[29] = 43;
			g_Compound[30] = 42;
		}

		//------------------------------------------------------------------------
		// Look-alike characters

		constexpr SLookAlikeChar	kLookAlikes[] =
		{
			{ "\xCD\xBE", 2, "unicode greek question mark sign", ";" },
			{ "\xC3\xB7", 2, "unicode division sign", "/" },
			{ "\xE2\x81\x84", 3, "unicode fraction sign", "/" },
			{ "\xE2\x88\x95", 3, "unicode division sign", "/" },
			{ "\xC3\x97", 2, "unicode multiplication sign", "*" },
			{ "\xE2\x9C\x95", 3, "unicode multiplication sign", "*" },
			{ "\xE2\x88\x97", 3, "unicode asterisk sign", "*" },
			{ "\xE2\xA8\x89", 3, "unicode n-ary times operator", "*" },
			{ "\xE2\x88\x92", 3, "unicode minus sign", "-" },
			{ "\xE2\x80\x90", 3, "unicode hyphen sign", "-" },
			{ "\xE2\x81\xBB", 3, "unicode superscript minus sign", "-" },
			{ "\xE2\x82\x8B", 3, "unicode subscript minus sign", "-" },
			{ "\xE2\x81\xBA", 3, "unicode superscript plus sign", "+" },
			{ "\xE2\x82\x8A", 3, "unicode subscript plus sign", "+" },
			{ "\xEF\xB9\xA2", 3, "unicode small plus sign", "+" },
			{ "\xEF\xBC\x8B", 3, "unicode full-width plus sign", "+" },
			{ "\xE2\x81\xBC", 3, "unicode superscript equals sign", "=" },
			{ "\xE2\x82\x8C", 3, "unicode subscript equals sign", "=" },
			{ "\xEF\xB9\xA6", 3, "unicode small equals sign", "=" },
			{ "\xEF\xBC\x9D", 3, "unicode full-width equals sign", "=" },
			{ "\xE2\x89\xA0", 3, "unicode not equal-to sign", "!=" },
			{ "\xEF\xB9\xA4", 3, "unicode small less-than sign", "<" },
			{ "\xEF\xBC\x9C", 3, "unicode full-width less-than sign", "<" },
			{ "\xEF\xB9\xA5", 3, "unicode small greater-than sign", ">" },
			{ "\xEF\xBC\x9E", 3, "unicode full-width greater-than sign", ">" },
			{ "\xE2\x89\xA4", 3, "unicode less-than or equal-to sign", "<=" },
			{ "\xE2\x8B\x9C", 3, "unicode equal-to or less-than sign", "<=" },
			{ "\xE2\x89\xA5", 3, "unicode greater-than or equal-to sign", ">=" },
			{ "\xE2\x8B\x9D", 3, "unicode equal-to or greater-than sign", ">=" },
			{ "\xE2\x8B\x85", 3, "unicode dot operator", "dot(a, b)" },
			{ "\xE2\xA8\xAF", 3, "unicode cross-product operator", "cross(a, b)" },
			{ "\xE2\x88\xA3", 3, "unicode divides sign", "|" },
			{ "\xEF\xBD\x9C", 3, "unicode full-width vertical line", "|" },
			{ "\xCF\x80", 2, "unicode lowercase pi symbol", "pi" },
			{ "\xCE\xA0", 2, "unicode uppercase pi symbol", "pi" },
			{ "\xE2\x88\x9E", 3, "unicode infinity symbol", "infinity" },
		};
		static_assert(sizeof(kLookAlikes) / sizeof(kLookAlikes[0]) == 36);

		struct STypeQualifier
		{
			// Compared over m_Length bytes, which leaves out the terminator.
			const char	*m_Name;
			u32			m_Length;
			u32			m_Flag;
		};
		constexpr STypeQualifier	kQualifiers[] =
		{
			{ "const", 5, 0x2 },
			{ "noread", 6, 0x1 },
			{ "stream", 6, 0x4 },
		};
	}

	//----------------------------------------------------------------------------

	u8		Compiler::TokenPrecedenceByte(s32 token) { return token >= 0 && token < Token_Count ? kPrecedence[token] : 0; }
	u32		Compiler::TokenOperatorRow(s32 token) { return token >= 0 && token < Token_Count ? kTokenRow[token] : u32(Operator_Count); }

	s32		Compiler::TokenClosing(s32 token)
	{
		if (token < 0 || token >= Token_Count)
			return -1;
		if (g_Tables != nullptr)
			return g_Tables->m_Closing[token];
		// Gives the same answers before the tables are built.
		return token == Token_OpenParen ? Token_CloseParen : token == Token_OpenBracket ? Token_CloseBracket : token == Token_OpenBrace ? Token_CloseBrace : -1;
	}

	s32		Compiler::TokenCompoundAssignment(s32 token) { return token >= 0 && token < Token_Count && g_Tables != nullptr ? g_Compound[token] : -1; }

	bool	Compiler::LexerTablesReady() { return g_Tables != nullptr; }

	// Context 0 is after an operand, 1 is prefix. For "--" the second class is 2 and the first is
	// 10, so the index is 2 * 32 + 10 = 74, giving token 6 or 9 with length 2. outLength stays 0
	// when there is no token.
	s32		Compiler::LookupToken(char c0, char c1, u32 context, u32 &outLength)
	{
		outLength = 0;
		if (g_Tables == nullptr || context > 1)
			return Token_None;
		const u32	index = (g_Tables->m_SecondClass[u8(c1)] & 7) * 32 + (g_Tables->m_FirstClass[u8(c0)] & 31);
		const u8	*entry = g_Tables->m_Pairs[index];
		if (entry[context] == 0xFF)
			return Token_None;
		outLength = entry[2 + context];
		return entry[context];
	}

	u32		Compiler::LookAlikeCount() { return u32(sizeof(kLookAlikes) / sizeof(kLookAlikes[0])); }
	// Returns a reference, so an index out of range falls back to the first row.
	const SLookAlikeChar	&Compiler::LookAlike(u32 index) { return kLookAlikes[index < LookAlikeCount() ? index : 0]; }

	const SLookAlikeChar	*Compiler::FindLookAlike(const char *bytes, u32 length)
	{
		for (const SLookAlikeChar &row : kLookAlikes)
		{
			// The length is compared first, so memcmp reads no further than the caller's bytes.
			if (row.m_Length == length && __builtin_memcmp(row.m_Bytes, bytes, length) == 0)
				return &row;
		}
		return nullptr;
	}

	u32		Compiler::TypeQualifierFlag(const char *word, u32 length)
	{
		if (length < 2 || length > 16)
			return 0;
		for (const STypeQualifier &q : kQualifiers)
		{
			if (q.m_Length == length && __builtin_memcmp(q.m_Name, word, length) == 0)
				return q.m_Flag;
		}
		return 0;
	}

	//----------------------------------------------------------------------------

	bool	CCompilerParser::BuildLookupTables()
	{
		// A repeated call keeps the existing block, so one FreeLookupTables() undoes several
		// builds.
		if (g_Tables != nullptr)
			return true;
		SLookupBlock	*block = static_cast<SLookupBlock*>(Mem::_RawAlloc(sizeof(SLookupBlock), 16));
		if (block == nullptr)
		{
			CLog::Log(LogLevel_Error, Compiler::LogClass(), "failed allocating parser lookup tables");
			return false;
		}
		FillBlock(*block);
		FillCompound();
		g_Tables = block;
		return true;
	}

	void	CCompilerParser::FreeLookupTables()
	{
		SLookupBlock	*block = g_Tables;
		// Clearing the pointer also hides g_Compound, which keeps its old values.
		g_Tables = nullptr;
		Mem::_RawFree(block);
	}

	// length is added to, not set, so the caller must give it a start value. text must end in a
	// zero byte, which bounds the reads of text[1] and text[read]. For "<<=" the lookup reads 2
	// bytes as token 20, the '=' turns it into 44, and length grows by 3.
	s32		CCompilerParser::MatchOperator(const char *text, u32 &length, u32 context)
	{
		if (text == nullptr || text[0] == 0)
			return Token_None;
		u32			read = 0;
		const s32	token = LookupToken(text[0], text[1], context, read);
		if (token == Token_None)
			return Token_None;
		if (text[read] == '=')
		{
			const s32	compound = TokenCompoundAssignment(token);
			// Without a compound form the '=' is left unread and the plain token is returned.
			if (compound != -1)
			{
				length += read + 1;
				return compound;
			}
		}
		length += read;
		return token;
	}
}
