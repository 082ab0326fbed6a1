// CFontMetrics: a loaded font-metrics resource (".qwfm"), as the text
// resource descriptor holds it and the text sampler lays text out with: for
// each 8-bit character code its horizontal advance, the kerning offsets of
// character pairs and the font's line height, all in units of the font's
// nominal size (the advance the file gives code 0).
//
// Its handler (ps_resource_handlers.h) replaces the data in place when the
// file changes, broadcasting m_OnReloading before and m_OnReloaded after;
// holders that derived state from it (the text sampler's layout) listen to
// the second. The lookups read the tables without a lock: they are safe
// while no reload runs on the same object.
//
// The reader accepts the text the font oven writes:
//   #QWFM / major.minor / #NAME / name|style / #HEIGHT / h /
//   #WIDTH / "/code width" lines / #KERNING / "/first /second offset" lines
// Sections are matched without regard to case; lines before any section
// line are widths. Every value is truncated toward zero (NaN and values out
// of the 32-bit range give -2147483648) before the scaling by the nominal
// size. Details of a failure go to the caller's message stream: "failed
// loading file", "out of memory", "incorrect QWFM version key", "corrupt
// file", and the warning "unknown QWFM version key" for versions after 1.1.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_callback_chain.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class IFileSystem;
	class CMessageStream;
	struct SFilePackPath;

	class CFontMetrics : public CRefCountedObject
	{
	public:
		struct SKerningPair
		{
			u32		m_NextChar = 0;
			float	m_Offset = 0.0f;
		};
		typedef TArray<SKerningPair>	CKerningList;

		static constexpr u32	kCharCount = 256;

		CFontMetrics() = default;
		~CFontMetrics() override = default;

		// No advance table: a failed or cleared load.
		virtual bool	Empty() const { return m_CharAdvances.Empty(); }
		// The advance of c (low 8 bits); 1.0 past the table (so an empty
		// object advances every character by 1.0).
		virtual float	GetCharAdvance(u32 c) const;
		// The offset of the first pair (c, next) of c's list (both low 8 bits); 0.0 when none.
		virtual float	GetKerning(u32 c, u32 next) const;
		virtual float	GetLineHeight() const { return m_LineHeight; }
		float			GetCharAdvanceKerned(u32 c, u32 next) const { return GetCharAdvance(c) + GetKerning(c, next); }

		// Clears, then reads the file (a pack path with an empty relative path
		// reads nothing and fails).
		bool	LoadFromFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages);
		// Reads ".qwfm" text (NUL-terminated, `size` bytes) into this object;
		// on failure the tables are empty.
		bool	LoadFromText(const char *text, u32 size, CMessageStream &messages);

		// No advances, no kerning lists, height 0; capacities kept.
		void	Clear();
		// Exchanges the tables and the height; the listener chains stay.
		void	Swap(CFontMetrics &other);
		// Copies of the other's tables (each kerning list exactly its size) and
		// height; false (and cleared) when an allocation failed.
		bool	CopyFrom(const CFontMetrics &other);

		typedef TCallbackChain<CFontMetrics*>	CListenerChain;
		CListenerChain	m_OnReloading;
		CListenerChain	m_OnReloaded;

		TArray<float>			m_CharAdvances;		// by character code, 256 entries once loaded
		TArray<CKerningList>	m_Kerning;			// by first character, 256 lists once loaded
		float					m_LineHeight = 0.0f;
	};
	typedef TRefPtr<CFontMetrics>	PFontMetrics;

	namespace FontMetrics
	{
		// Truncation toward zero of a value read from a file, as a 32-bit
		// integer: -2147483648 for NaN and values outside the 32-bit range.
		s32		TruncateToInt(float value);
	}
}
