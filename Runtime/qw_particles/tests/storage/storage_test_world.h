// What the storage tests share: stream definitions, a storage bound to one,
// particles written through the main stream, the slow-path notices and a
// hook that records the allocation tags.
#pragma once

#include "ps_test_scope.h"
#include "ps_storage.h"
#include "ps_page_pool.h"
#include "ps_particle_declaration.h"

#include "cp_value_types.h"
#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace QwStorageTest
{
	using namespace Flarewisp;

	struct SEntry
	{
		u32			m_Stride;
		u32			m_Type;
		const char	*m_Name;
	};

	inline void	MakeDef(SParticleStreamDef &out, std::initializer_list<SEntry> entries)
	{
		out.m_Streams.Clear();
		for (const SEntry &e : entries)
		{
			SParticleStreamDef::SStream	s;
			s.m_StorageSize = e.m_Stride;
			s.m_Type = e.m_Type;
			s.m_NameId = e.m_Name != nullptr ? CStringId(e.m_Name) : CStringId();
			out.m_Streams.PushBack(s);
		}
	}

	// "EffectID" (int), "pos" (float3) and "w" (float): the layout most tests use.
	inline void	PositionsDef(SParticleStreamDef &out)
	{
		MakeDef(out, { { 4, BaseType_Int, "EffectID" }, { 12, BaseType_Float3, "pos" }, { 4, BaseType_Float, "w" } });
	}

	// Appends `count` particles to `stream` with pos = position(i) and w = i.
	template<typename F>
	inline u32	Fill(CParticleStream_MainMemory &stream, u32 count, F position, u32 minimum = 1)
	{
		const u32	pos = stream.StreamIndexFromName(CStringId("pos"));
		const u32	w = stream.StreamIndexFromName(CStringId("w"));
		u32	done = 0;
		while (done < count)
		{
			SParticleRange	range;
			stream.AllocateParticlesIFP(range, count - done, minimum);
			if (range.m_Count == 0)
				break;
			for (u32 i = 0; i < range.m_Count; ++i)
			{
				const CFloat3	p = position(done + i);
				const float		v = float(done + i);
				if (pos != kInvalidIndex)
					memcpy(range.m_Page->StreamData(pos) + 12u * (range.m_FirstIndex + i), &p, 12);
				if (w != kInvalidIndex)
					memcpy(range.m_Page->StreamData(w) + 4u * (range.m_FirstIndex + i), &v, 4);
			}
			done += range.m_Count;
		}
		return done;
	}

	template<typename T>
	inline T	Read(const CParticlePage &page, u32 stream, u32 index)
	{
		T	v;
		memcpy(&v, page.StreamData(stream) + u64(page.ElementSize(stream)) * index, sizeof(T));
		return v;
	}

	// The "w" values of every particle of a stream, page by page.
	inline std::vector<float>	Values(const CParticleStream_MainMemory &stream, const char *name = "w")
	{
		std::vector<float>	out;
		const u32	s = stream.StreamIndexFromName(CStringId(name));
		stream.LockPages();
		for (u32 p = 0; p < stream.PageCount(); ++p)
			for (u32 i = 0; i < stream.Page(p)->Count(); ++i)
				out.push_back(Read<float>(*stream.Page(p), s, i));
		stream.UnlockPages();
		return out;
	}

	// The messages the slow-path monitor holds, emptied at construction and
	// at destruction.
	class CSlowPaths
	{
	public:
		CSlowPaths() { CPerfMonitor::Clear(Profiler::SlowPathMonitor()); }
		~CSlowPaths() { CPerfMonitor::Clear(Profiler::SlowPathMonitor()); }
		std::vector<std::string>	Messages() const
		{
			std::vector<std::string>	out;
			CPerfMonitor::ForEach(Profiler::SlowPathMonitor(), [](void *user, const CString &, const CString &message, s32)
			{
				static_cast<std::vector<std::string>*>(user)->push_back(message.Data());
			}, &out);
			return out;
		}
		u32	Count(const std::string &message) const
		{
			u32	n = 0;
			for (const std::string &m : Messages())
				n += m == message ? 1 : 0;
			return n;
		}
	};

	// Counts failed assertions (skipping them) while in scope.
	class CAssertCount
	{
	public:
		CAssertCount() : m_Previous(Assert::Handler()) { s_Count = 0; Assert::SetHandler(&Handle); }
		~CAssertCount() { Assert::SetHandler(m_Previous); }
		u32	Count() const { return s_Count; }

	private:
		static int	Handle(const char *, const char *, u32, const char *, const char *, const char *) { ++s_Count; return 2; }
		Assert::FHandler	m_Previous;
		static inline u32	s_Count = 0;
	};

	// Records the allocation tags the system functions see while in scope.
	class CAllocTags
	{
	public:
		CAllocTags()
		{
			s_Tags.clear();
			Mem::SHooks	hooks;
			hooks.m_SysMalloc = [](u64 size, u32 type) -> void * { s_Tags.push_back(type); return std::malloc(size); };
			hooks.m_SysRealloc = [](void *p, u64 size, u32 type) -> void * { s_Tags.push_back(type); return std::realloc(p, size); };
			hooks.m_SysFree = [](void *p, u32) { std::free(p); };
			Mem::InstallHooks(hooks);
		}
		~CAllocTags() { Mem::ResetHooks(); }
		u32	Count(u32 tag) const
		{
			u32	n = 0;
			for (u32 t : s_Tags)
				n += t == tag ? 1 : 0;
			return n;
		}

	private:
		static inline std::vector<u32>	s_Tags;
	};

	// A started library and a main-memory storage bound to `def`.
	class StorageTest : public ::testing::Test
	{
	public:
		void	SetUp() override { ASSERT_TRUE(m_Scope.m_Ok); }
		void	TearDown() override { m_Storage = nullptr; }

		CParticleStorage_MainMemory	&Bind(const SParticleStreamDef &def, u32 hint = CParticleStorage_MainMemory::SizeHint_Auto,
										  const SParticleDeclaration *declaration = nullptr)
		{
			if (m_Storage == nullptr)
				m_Storage = Mem::New<CParticleStorage_MainMemory>();
			EXPECT_TRUE(m_Storage->BindStreamDef(&def, declaration, nullptr, hint));
			return *m_Storage;
		}

		QwParticlesTest::CParticlesScope			m_Scope;
		TRefPtr<CParticleStorage_MainMemory>		m_Storage;
		SParticleStreamDef							m_Def;
	};
}
