// Bytecode records made from loaded blob caches and by compiles, the program
// tables of a layer's implementation cache, their ordering and lookup.
#include "ps_test_scope.h"
#include "ps_bytecode_cache.h"
#include "ps_descriptor_cache_programs.h"

#include "cp_compiler.h"
#include "kr_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string.h>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Brings up particles and then the compiler, following the order of the members. The
	// destructor body runs before members are destroyed, so the compiler shuts down while the
	// particles scope is still up, and only if its startup succeeded.
	struct SCompilerScope
	{
		CParticlesScope	m_Particles;
		bool			m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
		~SCompilerScope()
		{
			if (m_Compiler)
				CQWCompiler::Shutdown();
		}
		bool	Ok() const { return m_Particles.m_Ok && m_Compiler; }
	};

	// Reports failure through its result rather than asserting, so callers must check it. V has to
	// be the exact type the field stores, because only its address is passed on.
	template<typename V>
	bool	Set(CBaseObject *object, const char *field, const V &value) { return object->SetField(object->FindFieldIndex(CStringView(field)), &value); }

	// A blob cache of `words` externals words and `names` external names.
	PCompilerBlobCache	NewBlobCache(CScratchFile &file, u32 identifier, u32 words, u32 names)
	{
		const PCompilerBlobCache	blob = file.New<CCompilerBlobCache>();
		// Six bytes do not fill whole 4-byte words, which makes the padding at the end of the
		// stored blob visible to the tests.
		const u8	bytes[6] = { 0x10, 0x20, 0x30, 0x40, 0x50, 0x60 };
		EXPECT_TRUE(blob->SetBlob(bytes, sizeof(bytes)));
		EXPECT_TRUE(Set(blob.Get(), "Identifier", identifier));
		HBO::TFieldArray<u32>		externals;
		HBO::TFieldArray<CString>	externalNames;
		// Each word carries its own index, so a value read back tells where it came from. The word
		// and name counts are independent, which lets a test ask for pairs that do not fit
		// together.
		for (u32 i = 0; i < words; ++i)
			externals.PushBack(0x1000 + i);
		for (u32 i = 0; i < names; ++i)
			externalNames.PushBack(CString(i == 0 ? "qw_ext0" : "qw_ext1"));
		EXPECT_TRUE(Set(blob.Get(), "RuntimeExternalsBlob", externals));
		EXPECT_TRUE(Set(blob.Get(), "RuntimeExternalNames", externalNames));
		const CStringId	calls[2] = { CStringId("qw_call_a"), CStringId("qw_call_b") };
		EXPECT_TRUE(blob->SetRuntimeExternalMangledCalls(TMemoryView<const CStringId>(calls, 2)));
		SCompilerGPUBindingPoint	point;
		point.m_Name = CStringId("qw_buffer");
		point.m_Slot = 4;
		point.m_BindingType = 7;
		EXPECT_TRUE(blob->SetGPUBindingPoints(TMemoryView<const SCompilerGPUBindingPoint>(&point, 1)));
		// A second, empty slot.
		HBO::TFieldArray<HBO::TClassLink<CCompilerGPUBindingPointCache>>	points;
		// The link made by SetGPUBindingPoints is reused and an empty one put after it, giving an
		// array of two with only the first set.
		points.PushBack(blob->m_GPUBindingPoints[0]);
		points.PushBack(HBO::TClassLink<CCompilerGPUBindingPointCache>());
		EXPECT_TRUE(Set(blob.Get(), "GPUBindingPoints", points));
		return blob;
	}

	TEST(BytecodeCache, RecordsViewTheBlobCacheArrays)
	{
		SCompilerScope	scope;
		ASSERT_TRUE(scope.Ok());
		EXPECT_EQ(CBytecodeCache::FromBlobCache(nullptr), nullptr);
		// Each external name needs five whole words. Nine words hold only one such group, so two
		// names are refused; fourteen hold two groups, and the four words left over do no harm.
		struct { u32 m_Words; u32 m_Names; bool m_Ok; } const cases[] = {
			{ 10, 2, true }, { 10, 3, false }, { 0, 0, true }, { 5, 1, true }, { 9, 2, false }, { 14, 2, true },
		};
		for (const auto &c : cases)
		{
			SCOPED_TRACE(c.m_Words * 10 + c.m_Names);
			CScratchFile	file;
			// The identifier packs two numbers, 3 in the low 16 bits and 2 above them, which is
			// the layout MakeProgramKey(3, 2) must agree with.
			const PCompilerBlobCache	blob = NewBlobCache(file, 3 | (2u << 16), c.m_Words, c.m_Names);
			const PBytecodeCache		record = CBytecodeCache::FromBlobCache(blob.Get());
			ASSERT_EQ(record != nullptr, c.m_Ok);
			if (record == nullptr)
				continue;
			EXPECT_EQ(record->m_Identifier, 3u | (2u << 16));
			EXPECT_EQ(record->ProgramKey(), MakeProgramKey(3, 2));
			// Six bytes are two words: eight bytes viewed in place.
			EXPECT_EQ(record->m_Blob.Count(), 8u);
			// The same address proves that the record looks into the blob cache's array instead of
			// copying it.
			EXPECT_EQ(static_cast<const void*>(record->m_Blob.Data()), static_cast<const void*>(blob->m_Blob.Data()));
			EXPECT_EQ(record->m_Blob[5], 0x60);
			EXPECT_EQ(record->m_Blob[6], 0);
			EXPECT_EQ(record->m_RuntimeExternals.Count(), c.m_Names);
			if (c.m_Names != 0)
			{
				// The words start at 0x1000, so the first word of a five-word group is not part of
				// m_Words, which takes the four after it.
				EXPECT_EQ(record->m_RuntimeExternals[0].m_Words[0], 0x1001u);
			}
			ASSERT_EQ(record->m_MangledCalls.Count(), 2u);
			EXPECT_EQ(record->m_MangledCalls[1], CStringId("qw_call_b"));
			// The empty slot still gets an entry, so binding points keep the same index in the
			// record as in the cache.
			ASSERT_EQ(record->m_BindingPoints.Count(), 2u);
			EXPECT_EQ(record->m_BindingPoints[0].m_Name, CStringId("qw_buffer"));
			EXPECT_EQ(record->m_BindingPoints[0].m_Slot, 4u);
			EXPECT_EQ(record->m_BindingPoints[0].m_BindingType, 7u);
			// An empty slot keeps the defaults.
			EXPECT_TRUE(record->m_BindingPoints[1].m_Name.Empty());
			EXPECT_EQ(record->m_BindingPoints[1].m_Slot, 0xFFFFFFFFu);
			EXPECT_EQ(record->m_BindingPoints[1].m_BindingType, 1u);
			EXPECT_EQ(record->m_BindingPoints[1].m_Word, 1u);
			// The storage arrays are filled only by SetProgram; a record made from a blob cache
			// leaves them empty and points its views at the cache.
			EXPECT_TRUE(record->m_BlobStorage.Empty());
			EXPECT_TRUE(record->m_RuntimeExternalsStorage.Empty());
		}
	}

	// A record never has fewer call ids than its cache lists names: a program
	// indexes the calls by those names. The second of two caches of one UID in
	// a file stays unlinked (its ids never interned) and is refused; so is a
	// linked cache whose names grew behind the field's back. Names set through
	// the field rebuild the ids.
	TEST(BytecodeCache, CallIdsAreOnePerCallName)
	{
		SCompilerScope	scope;
		ASSERT_TRUE(scope.Ok());
		// Two objects share the UID 41E5AFE7 and only the second lists a call name, so the missing
		// ids show up on that one.
		const std::string	text =
			"Vet$D857A09F\n{dn}\nCCompilerBlobCache\t$41E5AFE7\n{\n}\n"
			"CCompilerBlobCache\t$41E5AFE7\n{Name = \"CPU\";RuntimeExternalMangledCalls= {\n\"1\",\t};\n\n";
		CConstMemoryStream	stream(text.data(), u32(text.size()));
		CMessageStream		messages;
		PBaseObjectFile		file = HBO::DefaultContext()->LoadFile(stream, CString("fx/twin_blobs.qwfx"), false, &messages);
		ASSERT_NE(file, nullptr);
		std::vector<bool>	made;
		for (const PBaseObject &o : file->Objects())
			if (const CCompilerBlobCache *blob = HBO::Cast<CCompilerBlobCache>(o.Get()))
			{
				const PBytecodeCache	record = CBytecodeCache::FromBlobCache(blob);
				made.push_back(record != nullptr);
				if (record != nullptr)
				{
					EXPECT_EQ(record->m_MangledCalls.Count(), blob->m_RuntimeExternalMangledCalls.Count());
				}
			}
		// In file order: the first cache has no names and no ids, which agree, and the second has
		// one name without an id.
		EXPECT_EQ(made, (std::vector<bool>{ true, false }));
		file->Unload();

		CScratchFile				scratch;
		const PCompilerBlobCache	blob = NewBlobCache(scratch, 1, 0, 0);
		// Appending straight to the array bypasses SetField, so the ids are not rebuilt: three
		// names now stand against two ids.
		blob->m_RuntimeExternalMangledCalls.PushBack(CString("qw_call_c"));
		EXPECT_EQ(CBytecodeCache::FromBlobCache(blob.Get()), nullptr);
		HBO::TFieldArray<CString>	names;
		names.PushBack(CString("qw_call_d"));
		// The field write replaces all three names with one and interns it again, so names and ids
		// match and the same cache is accepted.
		ASSERT_TRUE(Set(blob.Get(), "RuntimeExternalMangledCalls", names));
		const PBytecodeCache	record = CBytecodeCache::FromBlobCache(blob.Get());
		ASSERT_NE(record, nullptr);
		ASSERT_EQ(record->m_MangledCalls.Count(), 1u);
		EXPECT_EQ(record->m_MangledCalls[0], CStringId("qw_call_d"));
	}

	// A cache with nothing set is valid input: it gives a record with empty views, not a null one.
	TEST(BytecodeCache, EmptyBlobsGiveEmptyViews)
	{
		SCompilerScope	scope;
		ASSERT_TRUE(scope.Ok());
		CScratchFile	file;
		const PCompilerBlobCache	blob = file.New<CCompilerBlobCache>();
		const PBytecodeCache		record = CBytecodeCache::FromBlobCache(blob.Get());
		ASSERT_NE(record, nullptr);
		EXPECT_EQ(record->m_Blob.Count(), 0u);
		EXPECT_EQ(record->m_RuntimeExternals.Count(), 0u);
		EXPECT_EQ(record->m_MangledCalls.Count(), 0u);
		EXPECT_EQ(record->m_BindingPoints.Count(), 0u);
	}

	// A descriptor keeps reading its programs after the cache's file has gone,
	// text or binary: the records hold what they view.
	TEST(BytecodeCache, DescriptorsOutliveTheirCacheFiles)
	{
		SCompilerScope	scope;
		ASSERT_TRUE(scope.Ok());
		// Mode 0 uses the cache straight from the scratch file, mode 1 goes through the text
		// encoding and mode 2 through the binary one.
		for (u32 mode = 0; mode < 3; ++mode)
		{
			SCOPED_TRACE(mode);
			// Lives outside the inner block, so it is still there when the files, the context and
			// the test's other references have gone.
			TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>();
			{
				CScratchFile				file;
				PCompilerBlobCache			blob = NewBlobCache(file, MakeProgramKey(1, 2), 10, 2);
				PBaseObjectFile				loaded;
				HBO::CContext				context;
				if (mode != 0)
				{
					const std::vector<u8>	bytes = WriteFile(file.Get(), mode == 2);
					CMessageStream			messages;
					CConstMemoryStream		stream(bytes.data(), u32(bytes.size()));
					loaded = context.LoadFile(stream, CString("tests/qw_programs.qwfx"), false, &messages);
					ASSERT_NE(loaded, nullptr);
					blob = PCompilerBlobCache(static_cast<CCompilerBlobCache*>(loaded->FindFirstObjectOfClass(CCompilerBlobCache::m_Handler).Get()));
					ASSERT_NE(blob, nullptr);
				}
				const PBytecodeCache	record = CBytecodeCache::FromBlobCache(blob.Get());
				ASSERT_NE(record, nullptr);
				const u32	entry = BytecodeCache::AppendBackend(descriptor->m_Implementation.m_Backends, CStringId("CPU_VM"));
				ASSERT_NE(entry, kInvalidIndex);
				ASSERT_NE(BytecodeCache::AppendProgram(descriptor->m_Implementation.m_Backends[entry], record.Get()), kInvalidIndex);
				// The blob cache leaves its file, then the file goes.
				CCompilerBlobCache::RemoveFromFileRecursive(blob.Get());
				// From here the test holds the cache only through the record, which the
				// descriptor's program table keeps alive after the block ends.
				blob = nullptr;
				if (loaded != nullptr)
					loaded->Unload();
			}
			const PBytecodeCache	program = descriptor->FindProgram("CPU_VM", 1, 2);
			ASSERT_NE(program, nullptr);
			// The two numbers are ordered: the program stored under (1, 2) must not be found as
			// (2, 1), nor under another backend's name.
			EXPECT_EQ(descriptor->FindProgram("CPU_VM", 2, 1), nullptr);
			EXPECT_EQ(descriptor->FindProgram("CPU_ISPC", 1, 2), nullptr);
			ASSERT_EQ(program->m_Blob.Count(), 8u);
			EXPECT_EQ(program->m_Blob[0], 0x10);
			EXPECT_EQ(program->m_Blob[5], 0x60);
			ASSERT_EQ(program->m_RuntimeExternals.Count(), 2u);
			// The second external starts at word 5, skips one word and then counts to index 3: 5 +
			// 1 + 3 = 9, hence 0x1009.
			EXPECT_EQ(program->m_RuntimeExternals[1].m_Words[3], 0x1009u);
			EXPECT_EQ(program->m_MangledCalls[0], CStringId("qw_call_a"));
		}
	}

	// The counterpart of records made from a blob cache: SetProgram copies its input, so the
	// caller's arrays may go away afterwards. The count stays at five bytes, without padding to
	// whole words.
	TEST(BytecodeCache, CompileRecordsOwnTheirStorage)
	{
		const u8					bytes[5] = { 1, 2, 3, 4, 5 };
		SCompilerRuntimeExternal	externals[1];
		externals[0].m_Name = CStringId("qw_ext");
		externals[0].m_Words[2] = 9;
		const CStringId				calls[1] = { CStringId("qw_call") };
		const PBytecodeCache		record = Mem::New<CBytecodeCache>(7u);
		ASSERT_TRUE(record->SetProgram(TMemoryView<const u8>(bytes, 5), TMemoryView<const SCompilerRuntimeExternal>(externals, 1), TMemoryView<const CStringId>(calls, 1)));
		EXPECT_EQ(record->m_Blob.Count(), 5u);
		EXPECT_NE(static_cast<const void*>(record->m_Blob.Data()), static_cast<const void*>(bytes));
		// The views point into the record's own storage, so whatever changes that storage has to
		// refresh them too.
		EXPECT_EQ(static_cast<const void*>(record->m_Blob.Data()), static_cast<const void*>(record->m_BlobStorage.Data()));
		EXPECT_EQ(record->m_Blob[4], 5);
		ASSERT_EQ(record->m_RuntimeExternals.Count(), 1u);
		EXPECT_EQ(record->m_RuntimeExternals[0].m_Name, CStringId("qw_ext"));
		EXPECT_EQ(record->m_RuntimeExternals[0].m_Words[2], 9u);
		EXPECT_EQ(record->m_MangledCalls[0], CStringId("qw_call"));
		// A second call replaces the program instead of adding to it, and empty input clears what
		// was there.
		ASSERT_TRUE(record->SetProgram(TMemoryView<const u8>(), TMemoryView<const SCompilerRuntimeExternal>(), TMemoryView<const CStringId>()));
		EXPECT_EQ(record->m_Blob.Count(), 0u);
		EXPECT_EQ(record->m_RuntimeExternals.Count(), 0u);
	}

	TEST(BytecodeCache, SortingOrdersBySmallAndLargeRanges)
	{
		// A fixed start value gives the same keys on every run, so a failure can be repeated from
		// the traced count and pattern.
		u32	seed = 12345;
		for (u32 count : { 0u, 1u, 2u, 3u, 12u, 13u, 14u, 40u, 257u })
		{
			SCOPED_TRACE(count);
			for (u32 pattern = 0; pattern < 4; ++pattern)
			{
				std::vector<u32>	keys(count);
				for (u32 i = 0; i < count; ++i)
				{
					seed = seed * 1664525u + 1013904223u;
					// Pattern 0 gives scattered 24-bit keys, 1 is already sorted, 2 runs from
					// count down to 1, and 3 keeps four bits. Pattern 3 has only sixteen possible
					// values, so 40 or 257 keys must contain duplicates.
					keys[i] = pattern == 0 ? seed >> 8 : pattern == 1 ? i : pattern == 2 ? count - i : (seed >> 28);
				}
				std::vector<u32>	expected = keys;
				std::sort(expected.begin(), expected.end());
				// Each element is its own key, so equal elements look alike and the test says
				// nothing about whether their order is kept.
				BytecodeCache::SortByKey(keys.data(), count, [](u32 k) { return k; });
				EXPECT_EQ(keys, expected) << pattern;
			}
		}
	}

	TEST(BytecodeCache, BackendTablesSortByNameIdThenIdentifier)
	{
		TArray<SBackendPrograms>	table;
		const CStringId	names[3] = { CStringId("qw_backend_first"), CStringId("qw_backend_second"), CStringId("qw_backend_third") };
		// Counts 2, 1, 0 without letting the unsigned index wrap inside the body. The backends are
		// therefore appended in reverse, and entry 2 - n is the position each one gets.
		for (u32 n = 3; n-- > 0; )
		{
			std::vector<PBytecodeCache>	programs;
			// Since 5 and 14 share no factor, the product modulo 14 visits each of 0 to 13 once,
			// out of order: 0, 5, 10, 1, 6 and so on.
			for (u32 i = 0; i < 14; ++i)
				programs.push_back(Mem::New<CBytecodeCache>(MakeProgramKey((i * 5) % 14, n)));
			const u32	entry = BytecodeCache::AppendBackend(table, names[n], TMemoryView<const PBytecodeCache>(programs.data(), u32(programs.size())));
			ASSERT_EQ(entry, 2 - n);
			// One reference is in the local vector and one in the table; the vector's goes at the
			// end of this pass.
			EXPECT_EQ(programs[0]->RefCount(), 2u);
		}
		BytecodeCache::SortBackendPrograms(table);
		ASSERT_EQ(table.Count(), 3u);
		for (u32 n = 0; n < 3; ++n)
		{
			EXPECT_EQ(table[n].m_Name, names[n]);
			ASSERT_EQ(table[n].m_Programs.Count(), 14u);
			for (u32 i = 0; i < 14; ++i)
			{
				// The program keys carry the backend number as well, so a program that ended up
				// under the wrong name would be noticed here.
				EXPECT_EQ(table[n].m_Programs[i]->m_Identifier, MakeProgramKey(i, n));
				// Only the table still holds the record. Any other count would mean that sorting
				// lost or duplicated a reference while moving entries.
				EXPECT_EQ(table[n].m_Programs[i]->RefCount(), 1u);
			}
		}
	}
}
