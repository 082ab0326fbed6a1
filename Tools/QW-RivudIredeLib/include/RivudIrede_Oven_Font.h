// The font oven: a font file FreeType opens (TrueType, OpenType and the
// other faces it reads) baked into a font-metrics file ".qwfm", along the
// common road (RivudIrede_BakeRoad.h) with the kind "Font", without the
// global command-line replacement, and with the cached-output shortcut for
// targets baked with a default configuration. Its configuration class
// COvenBakeConfig_Font has the base fields only.
//
// The file (8-bit text, every line ending with one line feed), all numbers
// FreeType 26.6 values (1/64 pixel) at 20 pixels per EM, printed "%.f":
//   #QWFM / 1.0 / #NAME / <family>|<style> / #HEIGHT / <line height> /
//   #WIDTH / "/0 <width of the bounding box of 'm'>" (absent when that
//   glyph does not load) / one "/<code> <advance>" per mapped code except 0,
//   in code order / with kerning only: #KERNING / one "/<left> /<right>
//   <kerning>" per pair of non-zero codes whose unfitted horizontal kerning
//   is not 0, by left then right code.
// CFontMetrics::LoadFromText (ps_resource_font_metrics.h) reads it back.
//
// Each production creates and releases its own FreeType library and face,
// so fonts bake on several threads at once. Its failures delete the
// target's output, an older one included:
//   "[Font] error initializing freetype library... (error code %d)"
//   "[Font] couldn't load font file \"%s\""
//   "[Font] freetype library failed to open the font \"%s\""
//   "[Font] freetyoe library failed to setsize"
//   "[Font] couldn't open qwfm font file for writing: \"%s\""
//   "[Font] couldn't write to \"%s\""
// Kerning is asked of FreeType for the code pairs whose glyphs the face's
// 'kern' table lists: the lines are those a query of every ordered pair of
// mapped codes gives, at a cost that grows with the pairs listed (a face
// without such a table takes the walk over every pair). A face mapping codes
// past U+10FFFF stops its walk there; one whose kerning needs more than 2^28
// pair queries, or whose text exceeds 64 MiB, fails with
//   "[Font] font \"%s\" has too many characters or kerning pairs to bake".
#pragma once

#include "RivudIrede_BakeRoad.h"

namespace Flarewisp
{
	class COvenBakeConfig_Font : public HBO::TBaseObjectConstructor<COvenBakeConfig_Font>, public COvenBakeConfig_Base
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_Font);
	};

	class COven_Font : public TBakeRoadOven<COvenBakeConfig_Font>
	{
	public:
		bool	GetAssetDependencies(CBakeTargets, const CString &, const PBaseObjectFile &, TArray<CString> &, TMemoryView<const CStringView>) override { return true; }
		// title.ttf gives title.qwfm; a name without extension gets ".qwfm".
		CString	GetOutputPath(const CString &sourceFileName) override;

		// The production step alone: the font (virtual path, through the
		// cookery's file system) measured into a ".qwfm" file at the physical
		// output path; false with its messages, the output then deleted.
		bool	ProduceFontMetrics(const CString &sourcePath, const CString &outputPath, CMessageStream &messages);

	protected:
		SRoad	_Road() const override;
		bool	_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages) override;
	};

	namespace FontMetricsBake
	{
		enum EKerningWalk : u32
		{
			// Only the code pairs whose glyphs the face's 'kern' table lists (the
			// others cannot kern); the walk over all pairs when it has no such table.
			Kerning_TablePairs = 0,
			// FreeType asked for every ordered pair of mapped codes.
			Kerning_AllPairs = 1,
		};

		// The ".qwfm" text of a font held in memory (the path names it in
		// messages); false, the text empty, with the failure's message.
		bool	BuildText(const u8 *font, u32 size, const CString &sourcePath, TArray<char> &outText, CMessageStream &messages,
						  EKerningWalk walk = Kerning_TablePairs);
	}
}
