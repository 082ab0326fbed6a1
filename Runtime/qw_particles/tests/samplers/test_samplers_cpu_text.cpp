// The text sampler: the layout of its descriptor (lines, breaks, offsets,
// font advances and kerning), its sampling operations at the text's edges,
// and the runtime sampler's bindings, runs and zero fills.
#include "ps_sampler_test_context.h"

#include "ps_samplers_text.h"
#include "ps_scripts_cpu.h"
#include "kr_message_stream.h"
#include "qw_failing_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace QwSamplersTest;

namespace
{
	typedef CParticleSamplerDescriptor_Text_Default	CDesc;
	typedef TStridedMemoryView<const s32>			CIntIn;

	PParticleSamplerDescriptor_Text_Default	Laid(const char *text, CFontMetrics *metrics = nullptr, bool kerning = false)
	{
		PParticleSamplerDescriptor_Text_Default	desc = Mem::New<CDesc>();
		EXPECT_TRUE(desc->Setup(CString(text), metrics, kerning));
		return desc;
	}

	std::vector<std::pair<u32, u32>>	Lines(const CDesc &d)
	{
		std::vector<std::pair<u32, u32>>	lines;
		for (const CDesc::SLine &l : d.m_Lines)
			lines.emplace_back(l.m_FirstChar, l.m_CharCount);
		return lines;
	}

	template<typename T>
	std::vector<T>	Vec(const TArray<T> &a) { return std::vector<T>(a.begin(), a.end()); }

	// Metrics from ".qwfm" text.
	PFontMetrics	Metrics(const char *text)
	{
		PFontMetrics	m = Mem::New<CFontMetrics>();
		CMessageStream	messages;
		EXPECT_TRUE(m->LoadFromText(text, u32(strlen(text)), messages));
		return m;
	}

	std::vector<s32>	CharCodes(const CDesc &d, std::vector<s32> ids)
	{
		std::vector<s32>	out(ids.size(), -7);
		EXPECT_TRUE(d.SampleCharCodeFromCharID(TStridedMemoryView<s32>(out.data(), u32(out.size())), CIntIn(ids.data(), u32(ids.size()))));
		return out;
	}

	std::vector<CInt2>	CharLines(const CDesc &d, std::vector<s32> ids)
	{
		std::vector<CInt2>	out(ids.size(), CInt2(-7, -7));
		EXPECT_TRUE(d.SampleCharLineIDFromCharID(TStridedMemoryView<CInt2>(out.data(), u32(out.size())), CIntIn(ids.data(), u32(ids.size()))));
		return out;
	}

	std::vector<float>	Offsets(const CDesc &d, std::vector<s32> lines, std::vector<s32> indices)
	{
		std::vector<float>	out(lines.size(), -7.0f);
		EXPECT_TRUE(d.SampleCharOffsetFromCharID(TStridedMemoryView<float>(out.data(), u32(out.size())), CIntIn(lines.data(), u32(lines.size())),
												 CIntIn(indices.data(), u32(indices.size()))));
		return out;
	}

	s32		LineCount(const CDesc &d)
	{
		s32	n = -7;
		EXPECT_TRUE(d.GetLineCount(TStridedMemoryView<s32>(&n, 1)));
		return n;
	}
}

TEST(TextLayout, LinesBreaksAndOffsets)
{
	typedef std::vector<std::pair<u32, u32>>	L;
	struct SCase
	{
		const char			*m_Text;
		L					m_Lines;
		std::vector<u32>	m_LineIDs;
		std::vector<float>	m_Offsets;
		s32					m_LineCount;
	};
	const SCase	cases[] =
	{
		{ "A\nBC", L{ { 0, 1 }, { 2, 2 }, { 4, 0 } }, { 0, 0, 1, 1 }, { 0, 1, 0, 1, 2 }, 2 },
		// CR LF and LF CR are one break each; the pair's second byte reads as its first.
		{ "A\r\nB", L{ { 0, 1 }, { 3, 1 }, { 4, 0 } }, { 0, 0, 0, 1 }, { 0, 1, 1, 0, 1 }, 2 },
		{ "A\n\rB", L{ { 0, 1 }, { 3, 1 }, { 4, 0 } }, { 0, 0, 0, 1 }, { 0, 1, 1, 0, 1 }, 2 },
		// Two LFs are two breaks.
		{ "A\n\nB", L{ { 0, 1 }, { 2, 0 }, { 3, 1 }, { 4, 0 } }, { 0, 0, 1, 2 }, { 0, 1, 0, 0, 1 }, 3 },
		// A trailing break leaves an empty last line.
		{ "AB\n", L{ { 0, 2 }, { 3, 0 }, { 3, 0 } }, { 0, 0, 0 }, { 0, 1, 2, 0 }, 2 },
		{ "ABC", L{ { 0, 3 }, { 3, 0 } }, { 0, 0, 0 }, { 0, 1, 2, 3 }, 1 },
		// No text, no entry at all, and 0 lines.
		{ "", L{}, {}, {}, 0 },
	};
	for (const SCase &k : cases)
	{
		const PParticleSamplerDescriptor_Text_Default	d = Laid(k.m_Text);
		EXPECT_EQ(Lines(*d), k.m_Lines) << k.m_Text;
		EXPECT_EQ(Vec(d->m_CharLineIDs), k.m_LineIDs) << k.m_Text;
		EXPECT_EQ(Vec(d->m_CharOffsets), k.m_Offsets) << k.m_Text;
		EXPECT_EQ(LineCount(*d), k.m_LineCount) << k.m_Text;
		EXPECT_EQ(d->m_LineHeight, 3.0f);
	}
	// A set-up again starts from nothing; Clear keeps the storage.
	const PParticleSamplerDescriptor_Text_Default	d = Laid("A\nBC");
	ASSERT_TRUE(d->Setup(CString("XY"), nullptr, false));
	EXPECT_EQ(Lines(*d), (L{ { 0, 2 }, { 2, 0 } }));
	const u64	usage = d->GetMemoryUsage();
	EXPECT_GE(usage, sizeof(CDesc) + 2 * 4 + 3 * 4 + 2 * 8 + 2);
	d->Clear();
	EXPECT_EQ(d->CharCount(), 0u);
	EXPECT_EQ(d->m_LineHeight, 0.0f);
	EXPECT_GT(d->m_CharOffsets.Capacity(), 0u);
}

TEST(TextLayout, FontAdvancesKerningAndLineHeight)
{
	// Nominal size 4: 'A' advances 0.5, 'B' 0.25, and the pairs A-B, A-LF and
	// A-NUL kern by -0.25, +0.25 and +0.5.
	const PFontMetrics	font = Metrics("#QWFM\n1.0\n#HEIGHT\n3\n#WIDTH\n/0 4\n/65 2\n/66 1\n#KERNING\n/65 /66 -1\n/65 /10 1\n/65 /0 2\n");
	struct SCase { const char *m_Text; bool m_Kerning; std::vector<float> m_Offsets; };
	const SCase	cases[] =
	{
		{ "AB", false, { 0.0f, 0.5f, 0.75f } },
		{ "AB", true, { 0.0f, 0.25f, 0.5f } },
		// The kerning with the following break, and with the terminating NUL.
		{ "A\nA", true, { 0.0f, 0.75f, 0.0f, 1.0f } },
	};
	for (const SCase &k : cases)
	{
		const PParticleSamplerDescriptor_Text_Default	d = Laid(k.m_Text, font.Get(), k.m_Kerning);
		EXPECT_EQ(Vec(d->m_CharOffsets), k.m_Offsets) << k.m_Text << k.m_Kerning;
	}

	// Lines are the font's height apart (3.0 without font), with no clamping.
	const PFontMetrics	tall = Metrics("#QWFM\n1.0\n#HEIGHT\n3\n#WIDTH\n/0 4\n");
	ASSERT_EQ(tall->GetLineHeight(), 0.75f);
	std::vector<s32>	ids = { 2, -1 };
	std::vector<float>	out(2);
	for (const auto &[metrics, expected] : { std::pair<CFontMetrics*, float>{ tall.Get(), 1.5f }, { nullptr, 6.0f } })
	{
		const PParticleSamplerDescriptor_Text_Default	d = Laid("A\nB\nC", metrics);
		ASSERT_TRUE(d->SampleLineOffsetFromLineID(TStridedMemoryView<float>(out.data(), 2), CIntIn(ids.data(), 2)));
		EXPECT_EQ(out, (std::vector<float>{ expected, -expected / 2 }));
	}
}

TEST(TextLayout, SamplingAtTheEdges)
{
	const PParticleSamplerDescriptor_Text_Default	d = Laid("A\nBC");
	// Codes: the line feed is 10; ids at or past the end and negative ids give 0.
	EXPECT_EQ(CharCodes(*d, { 0, 1, 2, 3, 4, 1000, -1 }), (std::vector<s32>{ 'A', 10, 'B', 'C', 0, 0, 0 }));
	// Line of a character: past the end (and negative) reads the last character.
	EXPECT_EQ(CharLines(*d, { 0, 1, 2, 3, 1000, -1 }), (std::vector<CInt2>{ CInt2(0, 0), CInt2(0, 1), CInt2(1, 0), CInt2(1, 1), CInt2(1, 1), CInt2(1, 1) }));
	// Offsets: past the line's end its width, a negative index 0, a line
	// past the last the closing entry (the last line's width).
	EXPECT_EQ(Offsets(*d, { 1, 1, 1, 0, 1, 9, -1 }, { 0, 1, 5, 7, -3, 0, 0 }), (std::vector<float>{ 0, 1, 2, 1, 0, 2, 2 }));
	// By line and index.
	std::vector<CInt2>	li = { CInt2(1, 1), CInt2(1, 2), CInt2(0, -1), CInt2(7, 0), CInt2(0, 0) };
	std::vector<s32>	codes(li.size());
	ASSERT_TRUE(d->SampleCharCodeFromCharAndLineID(TStridedMemoryView<s32>(codes.data(), u32(codes.size())), TStridedMemoryView<const CInt2>(li.data(), u32(li.size()))));
	EXPECT_EQ(codes, (std::vector<s32>{ 'C', 0, 0, 0, 'A' }));
	std::vector<s32>	lines = { 0, 1, 2, -1 }, counts(4);
	ASSERT_TRUE(d->GetCharCountFromLineID(TStridedMemoryView<s32>(counts.data(), 4), CIntIn(lines.data(), 4)));
	EXPECT_EQ(counts, (std::vector<s32>{ 1, 2, 0, 0 }));
	s32	n = 0;
	ASSERT_TRUE(d->GetCharCount(TStridedMemoryView<s32>(&n, 1)));
	EXPECT_EQ(n, 4);

	// Bytes from 128 on are negative codes.
	EXPECT_EQ(CharCodes(*Laid("\xE9"), { 0 }), std::vector<s32>{ -23 });

	// An empty text cannot answer the character queries; the counts still do.
	const PParticleSamplerDescriptor_Text_Default	empty = Laid("");
	std::vector<s32>	id = { 0 }, o(1);
	std::vector<CInt2>	lo(1);
	std::vector<float>	f(1);
	EXPECT_FALSE(empty->SampleCharCodeFromCharID(TStridedMemoryView<s32>(o.data(), 1), CIntIn(id.data(), 1)));
	EXPECT_FALSE(empty->SampleCharLineIDFromCharID(TStridedMemoryView<CInt2>(lo.data(), 1), CIntIn(id.data(), 1)));
	EXPECT_FALSE(empty->SampleCharOffsetFromCharID(TStridedMemoryView<float>(f.data(), 1), CIntIn(id.data(), 1), CIntIn(id.data(), 1)));
	EXPECT_FALSE(empty->GetCharCountFromLineID(TStridedMemoryView<s32>(o.data(), 1), CIntIn(id.data(), 1)));
	EXPECT_TRUE(empty->GetLineCount(TStridedMemoryView<s32>(o.data(), 1)));
	EXPECT_EQ(o[0], 0);
}

TEST(TextLayout, OutOfMemoryClearsTheDescriptor)
{
	const std::string	text(3000, 'x');
	const PParticleSamplerDescriptor_Text_Default	d = Laid("A\nB");
	{
		// The character tables (12 KiB) cannot be had.
		CScopedFailingAlloc	failing(0, 8000);
		EXPECT_FALSE(d->Setup(CString(text.c_str()), nullptr, false));
	}
	EXPECT_EQ(d->CharCount(), 0u);
	EXPECT_EQ(d->LineCount(), 0u);
	EXPECT_EQ(d->m_LineHeight, 0.0f);
	EXPECT_TRUE(d->Setup(CString(text.c_str()), nullptr, false));
	EXPECT_EQ(d->LineCount(), 1u);
}

namespace
{
	class TextSamplerCPU : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Ctx.Setup(2)); }
		CSamplerTestContext	m_Ctx;
		CBindingTableScope	m_Bindings{ &ParticleScript::CPU::RegisterTextSamplerFunctions };
	};
}

TEST_F(TextSamplerCPU, SixteenBindingsInOrder)
{
	const char	*golden[] =
	{
		"charCode_int", "charCode_int_pCtxI", "charCode_int2", "charCode_int2_pCtxI", "charLineId_int", "charLineId_int_pCtxI",
		"charOffset_int_int", "charOffset_int_int_pCtxI", "lineOffset_int", "lineOffset_int_pCtxI", "charCount", "charCount_pCtxI",
		"charCount_int", "charCount_int_pCtxI", "lineCount", "lineCount_pCtxI",
	};
	const TMemoryView<const ParticleScript::CPU::SFunctionEntry>	entries = ParticleScript::CPU::TextSamplerFunctionEntries();
	ASSERT_EQ(entries.Count(), 16u);
	for (u32 i = 0; i < entries.Count(); ++i)
	{
		EXPECT_STREQ(entries[i].m_Prefix, "samplerText");
		EXPECT_STREQ(entries[i].m_Name, golden[i]);
		Compiler::SCPUBinding	b;
		EXPECT_TRUE(Compiler::FindCPUBinding(CStringView((std::string("samplerText:") + golden[i]).c_str()), b)) << golden[i];
		EXPECT_EQ(b.m_Word, -1);
	}
	EXPECT_TRUE(m_Bindings.m_Registered || !m_Bindings.m_Made);
	EXPECT_FALSE(ParticleScript::CPU::RegisterTextSamplerFunctions());
}

TEST_F(TextSamplerCPU, RunsFollowTheInstancesOverridesOfTheTextKind)
{
	PParticleSamplerCPU_Text	sampler = Mem::New<CParticleSamplerCPU_Text>(nullptr, nullptr, 0u, 1u);
	sampler->m_SamplerDescriptor = Laid("AB");			// 2 characters
	const PParticleSamplerDescriptor_Text_Default	other = Laid("ABCDE");
	m_Ctx.SetParticles({ 0, 0, 1, 1, 0 });

	struct SCase { const char *m_Name; PParticleSamplerDescriptor m_Override; std::vector<s32> m_Expected; };
	const SCase	cases[] =
	{
		{ "no override", nullptr, { 2, 2, 2, 2, 2 } },
		{ "B overrides", other, { 2, 2, 5, 5, 2 } },
		{ "another kind is ignored", Mem::New<CParticleSamplerDescriptor>(SamplerKinds::KindID(SamplerKind_Grid)), { 2, 2, 2, 2, 2 } },
	};
	for (const SCase &k : cases)
	{
		ASSERT_TRUE(m_Ctx.Override(1, k.m_Override)) << k.m_Name;
		std::vector<s32>		out(5, -1);
		TStridedMemoryView<s32>	rv(out.data(), 5);
		ASSERT_TRUE(CallBinding("samplerText:charCount_pCtxI", { &rv, sampler.Get(), m_Ctx.Context() }));
		EXPECT_EQ(out, k.m_Expected) << k.m_Name;
		// The plain form never reads the effect IDs.
		std::vector<s32>		plain(5, -1);
		TStridedMemoryView<s32>	pv(plain.data(), 5);
		ASSERT_TRUE(CallBinding("samplerText:charCount", { &pv, sampler.Get(), m_Ctx.Context() }));
		EXPECT_EQ(plain, std::vector<s32>(5, 2)) << k.m_Name;
	}

	// A, A, B, B, A with B overriding: three runs, each sliced in every view.
	ASSERT_TRUE(m_Ctx.Override(1, other));
	std::vector<s32>	lines = { 0, 0, 0, 0, 0 }, indices = { 1, 9, 4, 9, 0 };
	std::vector<float>	offsets(5, -1.0f);
	TStridedMemoryView<float>	ov(offsets.data(), 5);
	CIntIn	lv(lines.data(), 5), iv(indices.data(), 5);
	ASSERT_TRUE(CallBinding("samplerText:charOffset_int_int_pCtxI", { &ov, sampler.Get(), &lv, &iv, m_Ctx.Context() }));
	EXPECT_EQ(offsets, (std::vector<float>{ 1, 2, 4, 5, 0 }));
}

TEST_F(TextSamplerCPU, ZeroFillsWithoutDescriptorOrAnswer)
{
	PParticleSamplerCPU_Text	none = Mem::New<CParticleSamplerCPU_Text>(nullptr, nullptr, 0u, 1u);
	PParticleSamplerCPU_Text	empty = Mem::New<CParticleSamplerCPU_Text>(nullptr, nullptr, 0u, 1u);
	empty->m_SamplerDescriptor = Laid("");
	std::vector<s32>	ids = { 0, 1, 2 };
	CIntIn				idv(ids.data(), 3);
	for (CParticleSamplerCPU_Text *s : { none.Get(), empty.Get(), static_cast<CParticleSamplerCPU_Text*>(nullptr) })
	{
		// No descriptor: "lineOffset_int" writes 0.0 everywhere.
		if (s != empty.Get())
		{
			std::vector<float>			f(3, -1.0f);
			TStridedMemoryView<float>	fv(f.data(), 3);
			ASSERT_TRUE(CallBinding("samplerText:lineOffset_int", { &fv, s, &idv }));
			EXPECT_EQ(f, std::vector<float>(3, 0.0f));
		}
		// Both components of the int2 result, also through a stride-0 view
		// (its one element: 8 bytes, and not one byte more).
		std::vector<s32>			pairs(6, -1);
		TStridedMemoryView<CInt2>	pv(reinterpret_cast<CInt2*>(pairs.data()), 3);
		ASSERT_TRUE(CallBinding("samplerText:charLineId_int_pCtxI", { &pv, s, &idv, m_Ctx.Context() }));
		EXPECT_EQ(pairs, std::vector<s32>(6, 0));
		std::vector<s32>			one(3, -1);
		TStridedMemoryView<CInt2>	zv(reinterpret_cast<CInt2*>(one.data()), 3, 0);
		ASSERT_TRUE(CallBinding("samplerText:charLineId_int", { &zv, s, &idv }));
		EXPECT_EQ(one, (std::vector<s32>{ 0, 0, -1 }));
		std::vector<s32>			code(2, -1);
		TStridedMemoryView<s32>		cv(code.data(), 3, 0);
		ASSERT_TRUE(CallBinding("samplerText:charCode_int", { &cv, s, &idv }));
		EXPECT_EQ(code, (std::vector<s32>{ 0, -1 }));
	}
}

TEST_F(TextSamplerCPU, CreatedFromTheEntrysTextAndItsFootprint)
{
	SParticleDeclaration::SSampler	entry(CStringId("T"), nullptr);
	entry.m_Data = CString("Hi\nyou");
	PParticleSamplerCPU	created;
	CParticleSamplerCPU_Text::Create(created, nullptr, 0, entry, nullptr);
	ASSERT_NE(created, nullptr);
	EXPECT_STREQ(created->KindName(), "Text");
	const CDesc	*desc = static_cast<const CDesc*>(created->SamplerDescriptor());
	ASSERT_NE(desc, nullptr);
	EXPECT_EQ(desc->LineCount(), 2u);
	EXPECT_EQ(desc->m_LineHeight, 3.0f);
	const SMemoryFootprint	fp = created->MemoryFootprint();
	EXPECT_EQ(fp.m_Counters[0], sizeof(CParticleSamplerCPU_Text));
	EXPECT_EQ(fp.m_Counters[6], desc->GetMemoryUsage());
}
