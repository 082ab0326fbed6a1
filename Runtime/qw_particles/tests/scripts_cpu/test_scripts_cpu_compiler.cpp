// The CPU compile entries (a stage compiled to bytecode that loads back, the
// refusals of other back ends, the cache copy) and the compile-cache name
// indices.
#include "scripts_groups_fixture.h"

#include "ps_scripts_cpu_compiler.h"
#include "ps_compile_cache_names.h"
#include "ps_scripts_random.h"
#include "ps_scripts_samplers.h"

#include "cbvm_backend.h"
#include "cbvm_program.h"
#include "cbvm_exec.h"
#include "cp_backend.h"

#include <cstring>
#include <string>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	// An empty ID becomes an empty string here, so the name checks below can compare against ""
	// and ToStringData is not asked for an empty ID's text.
	std::string	Text(CStringId id) { return id.Empty() ? std::string() : std::string(id.ToStringData()); }

	// A back end of the given kind that compiles nothing.
	class CFakeBackend final : public ICompilerBackend
	{
	public:
		// The kind is the one thing a test can vary, so a refusal can be tied to it or shown not
		// to depend on it.
		explicit CFakeBackend(u32 kind) : ICompilerBackend(kind, "FAKE", "Fake back end", 1, 0) {}
		~CFakeBackend() = default;
	};

	class CPUCompileEntries : public CScriptsGroupsFixture
	{
	protected:
		// A fatal assertion here keeps the test body from running, so the tests can use m_S and
		// m_VM without checking them again.
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Samplers, &DeclareSamplers }, { DeclarationGroup_Random, &DeclareRandomBuiltins } },
								 { { "outF", BaseType_Float }, { "lo", BaseType_Float }, { "hi", BaseType_Float } }));
			ASSERT_TRUE(m_S.m_SetupResult);
			m_VM = CCompilerBackendCPU_VM::GetOrCreate();
			ASSERT_NE(m_VM, nullptr);
		}

		// Out parameters holding something, to see them emptied.
		void	Fill()
		{
			// Clearing first leaves exactly one element in each array however often Fill runs, so
			// a later count of 0 shows that the call under test emptied it.
			m_Bytecode.Clear();
			m_Externals.Clear();
			m_Third.Clear();
			ASSERT_NE(m_Bytecode.PushBack(u8(1)), kInvalidIndex);
			ASSERT_NE(m_Externals.PushBack(SRuntimeExternal()), kInvalidIndex);
			ASSERT_NE(m_Third.PushBack(u8(2)), kInvalidIndex);
			// This dereferences m_IR, so a test has to lower and optimise its script before
			// calling Fill. The result is a real program, which makes m_Extra non-null beforehand.
			m_Extra = m_VM->Compile(*m_IR, 2).Get();
		}

		CCompilerBackendCPU_VM		*m_VM = nullptr;
		PCompilerIR					m_IR;
		TRefPtr<CRefCountedObject>	m_Extra;
		TArray<u8>					m_Bytecode;
		TArray<SRuntimeExternal>	m_Externals;
		TArray<u8>					m_Third;
	};
}

TEST_F(CPUCompileEntries, BuildSourceWritesBytecodeThatLoadsBack)
{
	// The script names all three declared externals, which is why at least 3 are expected in the
	// compiled result further down.
	ASSERT_TRUE(m_S.Lower("outF = lo * hi + 1.0;")) << m_S.MessageText();
	m_IR = m_S.Optimized(kAllStages);
	ASSERT_NE(m_IR, nullptr);
	for (const bool debug : { false, true })
	{
		Fill();
		ASSERT_TRUE(BackendCompiler::BuildSource(m_VM, *m_IR, 2, m_Extra, m_Bytecode, m_Externals, m_Third, debug)) << debug;
		EXPECT_EQ(m_Extra, nullptr);
		EXPECT_EQ(m_Third.Count(), 0u);
		// The same bytes and externals as the program written by hand.
		const PCompilerBackendCPUProgram_VM	direct = m_VM->Compile(*m_IR, 2);
		ASSERT_NE(direct, nullptr);
		TArray<u8>	blob;
		ASSERT_TRUE(direct->WriteBlob(blob, debug));
		// The sizes must match before memcmp runs, since it reads blob.Count() bytes from both
		// buffers.
		ASSERT_EQ(m_Bytecode.Count(), blob.Count()) << debug;
		EXPECT_EQ(memcmp(m_Bytecode.Data(), blob.Data(), blob.Count()), 0) << debug;
		ASSERT_EQ(m_Externals.Count(), direct->Externals().Count());
		ASSERT_GE(m_Externals.Count(), 3u);			// outF, lo, hi
		// Whole records are compared as raw bytes, so the order of the externals matters as well
		// as their content.
		EXPECT_EQ(memcmp(m_Externals.Data(), direct->Externals().Data(), direct->Externals().CoveredBytes()), 0);
		// What the cache keeps is enough to load the program again.
		TArray<u8>	stored;
		ASSERT_TRUE(BackendCompiler::SerializeToCache(m_VM, m_Bytecode.Data(), m_Bytecode.Count(), stored, nullptr, debug));
		// Loading uses the bytes that came out of SerializeToCache, not m_Bytecode, together with
		// the externals BuildSource returned. That covers the full path from compile through cache
		// to load.
		const PCompilerBackendCPUProgram_VM	loaded = m_VM->LoadProgram(stored.View(), m_Externals.View(), TMemoryView<const CStringId>());
		EXPECT_NE(loaded, nullptr) << debug;
	}
}

TEST_F(CPUCompileEntries, OnlyTheCPUVMCompilesAndEveryOutIsEmptied)
{
	ASSERT_TRUE(m_S.Lower("outF = lo;")) << m_S.MessageText();
	m_IR = m_S.Optimized(kAllStages);
	ASSERT_NE(m_IR, nullptr);
	// otherCPU reports the CPU kind and is still expected to be refused, so the kind alone does
	// not make a back end acceptable.
	CFakeBackend	gpu(1), otherCPU(ICompilerBackend::Kind_CPU);
	ICompilerBackend	*const	refused[] = { nullptr, &gpu, &otherCPU };
	const u8			bytes[] = { 1, 2, 3 };
	for (ICompilerBackend *backend : refused)
	{
		// Refilled for every back end: after one refusal the outputs are already empty and would
		// prove nothing about the next.
		Fill();
		EXPECT_FALSE(BackendCompiler::BuildSource(backend, *m_IR, 2, m_Extra, m_Bytecode, m_Externals, m_Third, false));
		EXPECT_EQ(m_Extra, nullptr);
		EXPECT_EQ(m_Bytecode.Count(), 0u);
		EXPECT_EQ(m_Externals.Count(), 0u);
		EXPECT_EQ(m_Third.Count(), 0u);
		TArray<u8>	out;
		ASSERT_NE(out.PushBack(u8(9)), kInvalidIndex);
		EXPECT_FALSE(BackendCompiler::SerializeToCache(backend, bytes, 3, out, nullptr, false));
		EXPECT_EQ(out.Count(), 0u);
	}
}

TEST_F(CPUCompileEntries, SerializeToCacheCopiesTheBytecode)
{
	// The zero at index 1 would cut a copy that treated the data as text down to one byte instead
	// of five.
	const u8	bytes[] = { 7, 0, 255, 4, 5 };
	struct SCase { const u8 *m_Data; u32 m_Count; bool m_Ok; };
	const SCase	cases[] =
	{
		{ nullptr, 0, true },		// empty source: true, nothing out
		{ bytes, 0, true },
		{ bytes, 5, true },
		{ nullptr, 4, false },		// a length without data
	};
	for (const SCase &c : cases)
	{
		TArray<u8>	out;
		ASSERT_NE(out.PushBack(u8(9)), kInvalidIndex);
		EXPECT_EQ(BackendCompiler::SerializeToCache(m_VM, c.m_Data, c.m_Count, out, nullptr, true), c.m_Ok) << c.m_Count;
		ASSERT_EQ(out.Count(), c.m_Ok ? c.m_Count : 0u);
		// The empty cases may carry a null source pointer, so memcmp is skipped for them.
		if (c.m_Count != 0 && c.m_Ok)
		{
			EXPECT_EQ(memcmp(out.Data(), c.m_Data, c.m_Count), 0);
		}
	}
}

TEST_F(CPUCompileEntries, NameIndices)
{
	typedef CParticleCompileCacheNames	N;
	TArray<CStringId>	added;
	// Built-in names keep their number and are never added.
	const char	*builtIns[] = { "self.lifeRatio", "self.invLife", "self.metaData", "EffectID", "SelfID", "ParentID", "_DRandCtx" };
	// The top bit marks a numbered name and the low bits hold its position, so "SelfID" at
	// position 4 gets 0x80000004.
	for (u32 i = 0; i < 7; ++i)
	{
		EXPECT_EQ(N::FindOrAddName(added, CStringId(builtIns[i])), i | 0x80000000u) << builtIns[i];
		EXPECT_EQ(Text(N::NameFromIndex(TMemoryView<const CStringId>(), i | 0x80000000u)), builtIns[i]);
	}
	EXPECT_EQ(added.Count(), 0u);
	// Eleven new names, each asked twice, numbered from 7 in order.
	for (u32 i = 0; i < 11; ++i)
	{
		// Seven built-ins take 0 to 6, so "field0" gets 7 and "field10" gets 17. The second
		// request has to return the same number without growing the list, hence 11 entries after
		// 22 calls.
		const CStringId	name(("field" + std::to_string(i)).c_str());
		EXPECT_EQ(N::FindOrAddName(added, name), (7 + i) | 0x80000000u);
		EXPECT_EQ(N::FindOrAddName(added, name), (7 + i) | 0x80000000u);
	}
	ASSERT_EQ(added.Count(), 11u);
	// Key 17 reads back as its number's text, not as the eleventh name.
	EXPECT_EQ(Text(N::NameFromIndex(added.View(), 17 | 0x80000000u)), "A");
	// The text is the key minus the seven built-ins, in upper-case hex: 7 gives "0", 17 gives 10
	// or "A", and 0xFFFF gives "FFF8".
	EXPECT_EQ(Text(N::NameFromIndex(added.View(), 7 | 0x80000000u)), "0");
	EXPECT_EQ(Text(CParticlesInternals::MapFieldName(0xFFFF)), "FFF8");

	// Lookups without adding: built-in, added, then the plain list's bare index.
	const CStringId	plain[] = { CStringId("First"), CStringId("Second") };
	const TMemoryView<const CStringId>	plainView(plain, 2);
	struct SFind { const char *m_Name; u32 m_Index; };
	// "field10" is 7 + 10 = 17, or 0x11 with the top bit set. Plain names return their position
	// without that bit, and an unknown name returns all ones.
	const SFind	finds[] = { { "SelfID", 0x80000004u }, { "field10", 0x80000011u }, { "Second", 1u }, { "First", 0u }, { "Missing", 0xFFFFFFFFu } };
	for (const SFind &f : finds)
		EXPECT_EQ(N::FindName(added.View(), plainView, CStringId(f.m_Name)), f.m_Index) << f.m_Name;
	EXPECT_EQ(added.Count(), 11u);

	// Index to name over names and over texts.
	const CString	texts[] = { CString("First"), CString(), CString("Third") };
	const TMemoryView<const CString>	textView(texts, 3);
	struct SName { u32 m_Index; const char *m_FromNames; const char *m_FromTexts; };
	// All ones also has the top bit set, yet it must give an empty name and not a number's text.
	// Index 2 is past the two plain names but hits "Third" in the texts, and key 0x10 is 16 - 7 =
	// "9" in both.
	const SName	names[] =
	{
		{ 0xFFFFFFFFu, "", "" }, { 0u, "First", "First" }, { 1u, "Second", "" }, { 2u, "", "Third" }, { 3u, "", "" },
		{ 0x80000003u, "EffectID", "EffectID" }, { 0x80000010u, "9", "9" },
	};
	for (const SName &n : names)
	{
		EXPECT_EQ(Text(N::NameFromIndex(plainView, n.m_Index)), n.m_FromNames) << n.m_Index;
		EXPECT_EQ(Text(N::NameFromStringIndex(textView, n.m_Index)), n.m_FromTexts) << n.m_Index;
		EXPECT_EQ(Text(NameFromCacheKey(n.m_Index, textView)), n.m_FromTexts) << n.m_Index;
	}

	TArray<u32>	values;
	// Each pair is a value and the position expected back. Repeats of 40 and 7 return their first
	// positions, and 0xFFFFFFFF is stored like any other value, leaving three entries.
	const u32	adds[][2] = { { 40, 0 }, { 7, 1 }, { 40, 0 }, { 0xFFFFFFFFu, 2 }, { 7, 1 } };
	for (const auto &a : adds)
		EXPECT_EQ(N::AddUnique(values, a[0]), a[1]) << a[0];
	EXPECT_EQ(values.Count(), 3u);
}
