// Test helpers of the billboarders: byte buffers at a chosen alignment,
// captured asserts, slow-path records, thread counters and profiler scopes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"
#include "kr_string.h"

#include "rh_billboarders.h"

namespace RhTest
{
	using namespace Flarewisp;

	// Bytes whose Data() lies `offset` bytes past a 64-byte boundary, filled
	// with a marker so that untouched bytes show.
	class CBytes
	{
	public:
		static constexpr u8	kMarker = 0xCD;

		explicit CBytes(size_t size, size_t offset = 0) : m_Storage(size + offset + 64, kMarker)
		{
			const uintptr_t	base = reinterpret_cast<uintptr_t>(m_Storage.data());
			m_Data = m_Storage.data() + ((64 - (base & 63)) & 63) + offset;
			m_Size = size;
		}
		CBytes(const CBytes &) = delete;

		u8		*Data() const { return m_Data; }
		size_t	Size() const { return m_Size; }
		template<typename T> T	*As() const { return reinterpret_cast<T*>(m_Data); }
		template<typename T> T	At(size_t byteOffset) const { T v; memcpy(&v, m_Data + byteOffset, sizeof(T)); return v; }
		bool	Untouched(size_t from, size_t to) const
		{
			for (size_t i = from; i < to; ++i)
				if (m_Data[i] != kMarker)
					return false;
			return true;
		}
		std::vector<u8>	Copy() const { return std::vector<u8>(m_Data, m_Data + m_Size); }

	private:
		std::vector<u8>	m_Storage;
		u8				*m_Data;
		size_t			m_Size;
	};

	template<typename T>
	TStridedMemoryView<T>	View(const CBytes &bytes, u32 count, u32 stride) { return TStridedMemoryView<T>(bytes.As<T>(), count, stride); }

	// Records every assert while in scope, answering `answer`.
	class CAssertCapture
	{
	public:
		struct SAssert
		{
			std::string	m_File;
			std::string	m_Function;
			u32			m_Line;
			std::string	m_Failed;
			std::string	m_Message;
		};

		explicit CAssertCapture(int answer = Assert::Action_Skip)
		{
			s_Answer = answer;
			Records().clear();
			Assert::SetHandler(&Handler);
		}
		~CAssertCapture() { Assert::SetHandler(nullptr); }

		const std::vector<SAssert>	&Asserts() const { return Records(); }

	private:
		static int	Handler(const char *file, const char *function, u32 line, const char *failed, const char *, const char *message)
		{
			Records().push_back(SAssert{ file, function, line, failed, message });
			return s_Answer;
		}
		static std::vector<SAssert>	&Records() { static std::vector<SAssert> s_Records; return s_Records; }
		static inline int	s_Answer = Assert::Action_Skip;
	};

	// The slow-path monitor's records, keyed by site.
	struct SSlowPath
	{
		std::string	m_Key;
		std::string	m_Message;
		s32			m_Hits;

		bool	operator==(const SSlowPath &o) const { return m_Key == o.m_Key && m_Message == o.m_Message && m_Hits == o.m_Hits; }
		friend void	PrintTo(const SSlowPath &p, std::ostream *os) { *os << p.m_Key << " \"" << p.m_Message << "\" x" << p.m_Hits; }
	};
	inline std::vector<SSlowPath>	SlowPaths()
	{
		std::vector<SSlowPath>	out;
		CPerfMonitor::ForEach(Profiler::SlowPathMonitor(), [](void *user, const CString &key, const CString &message, s32 hits)
		{
			static_cast<std::vector<SSlowPath>*>(user)->push_back(SSlowPath{ key.Str(), message.Str(), hits });
		}, &out);
		return out;
	}
	inline void	ClearSlowPaths() { CPerfMonitor::Clear(Profiler::SlowPathMonitor()); }
	// No record, or the one record of a message under its key.
	inline std::vector<SSlowPath>	OneSlowPathOrNone(const std::string &key, const char *message, s32 hits)
	{
		return message == nullptr ? std::vector<SSlowPath>() : std::vector<SSlowPath>{ SSlowPath{ key, message, hits } };
	}

	inline std::string	StandardKey(u32 line) { return "[l." + std::to_string(line) + "] @ ../../Runtime/qw_render_helpers/src/billboarders/rh_billboarders_billboards_standard"; }
	inline std::string	Key(u32 line, const char *file) { return "[l." + std::to_string(line) + "] @ ../../Runtime/qw_render_helpers/src/billboarders/rh_billboarders_billboards_" + file; }

	// The calling thread's slow-path (m_Counter0) and unaligned-output
	// (m_Counter2) counters.
	struct SCounters
	{
		u32	m_SlowPath;
		u32	m_Unaligned;

		static SCounters	Now() { const Profiler::SStats *s = Profiler::ThreadCounters(); return SCounters{ s->m_Counter0, s->m_Counter2 }; }
		SCounters	Since(const SCounters &before) const { return SCounters{ m_SlowPath - before.m_SlowPath, m_Unaligned - before.m_Unaligned }; }
	};

	// The names of the profiler scopes the calling thread enters while in
	// scope. The hooks live for the whole process: the kernel's workers may
	// still leave a scope they entered while the recorder was installed.
	class CScopeRecorder
	{
	public:
		CScopeRecorder()
		{
			std::lock_guard<std::mutex>	lock(State().m_Lock);
			State().m_Names.clear();
			State().m_Owner = std::this_thread::get_id();
			Profiler::SetGlobalProfiler(&Hooks());
		}
		~CScopeRecorder() { Profiler::SetGlobalProfiler(nullptr); }

		// The entered scopes whose names begin with `prefix` (other code, the
		// allocator among it, opens scopes too).
		std::vector<std::string>	Entered(const std::string &prefix) const
		{
			std::lock_guard<std::mutex>	lock(State().m_Lock);
			std::vector<std::string>	out;
			for (const std::string &name : State().m_Names)
				if (name.compare(0, prefix.size(), prefix) == 0)
					out.push_back(name);
			return out;
		}

	private:
		struct SState
		{
			std::mutex					m_Lock;
			std::vector<std::string>	m_Names;
			std::thread::id				m_Owner;
		};
		static SState	&State() { static SState s_State; return s_State; }
		static Profiler::SScopeProfiler	&Hooks()
		{
			struct SHooks
			{
				Profiler::SScopeProfiler	m_Hooks;

				SHooks()
				{
					m_Hooks.m_Enabled = true;
					m_Hooks.m_User = nullptr;
					m_Hooks.m_Enter = [](void *, const Profiler::SNodeDescriptor *desc)
					{
						std::lock_guard<std::mutex>	lock(State().m_Lock);
						if (std::this_thread::get_id() == State().m_Owner)
							State().m_Names.push_back(desc->m_Name);
						return true;
					};
					m_Hooks.m_Leave = [](void *, const Profiler::SNodeDescriptor *) {};
					m_Hooks.m_EnterArg = [](void *, const Profiler::SNodeDescriptor *, u64) { return false; };
					m_Hooks.m_LeaveArg = [](void *, const Profiler::SNodeDescriptor *, u64) {};
				}
			};
			static SHooks	s_Hooks;
			return s_Hooks.m_Hooks;
		}
	};

	// The virtual slot a pointer to a virtual member names (the Itanium ABI
	// keeps 1 + the byte offset in the vtable).
	template<typename F>
	u64		SlotOf(F member)
	{
		static_assert(sizeof(F) == 16);
		u64	words[2];
		memcpy(words, &member, sizeof(words));
		return (words[0] - 1) / sizeof(void*);
	}

	// The atlas fills, by form.
	enum EAtlasForm : u32
	{
		Form_Float,			// FillTexcoordsFromAtlas
		Form_FloatX2,		// FillTexcoordsFromAtlasX2
		Form_Unorm,			// FillTexcoordsFromAtlasUnorm16
		Form_Snorm,
		Form_UnormX2,		// FillTexcoordsFromAtlasX2Unorm16
		Form_SnormX2,
		__FormCount,
	};
	inline bool	IsPacked(u32 form) { return form >= Form_Unorm; }
	inline bool	IsX2(u32 form) { return form == Form_FloatX2 || form == Form_UnormX2 || form == Form_SnormX2; }

	// One atlas fill of `form` into `vertices` elements of out (and out2) at
	// `stride`.
	inline void	FillAtlasForm(const CBillboarder &b, u32 form, const CBytes &out, const CBytes &out2, u32 vertices, u32 stride, const TStridedMemoryView<const float> &ids,
							  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<float> &floats, const TRectangleMapper<u16> &packed, bool flipU, bool flipV)
	{
		switch (form)
		{
		case Form_Float: b.FillTexcoordsFromAtlas(View<CFloat2>(out, vertices, stride), ids, enabled, floats, flipU, flipV); break;
		case Form_FloatX2: b.FillTexcoordsFromAtlasX2(View<CFloat2>(out, vertices, stride), View<CFloat2>(out2, vertices, stride), ids, enabled, floats, flipU, flipV); break;
		case Form_Unorm: b.FillTexcoordsFromAtlasUnorm16(View<u32>(out, vertices, stride), ids, enabled, packed, flipU, flipV); break;
		case Form_Snorm: b.FillTexcoordsFromAtlasSnorm16(View<u32>(out, vertices, stride), ids, enabled, packed, flipU, flipV); break;
		case Form_UnormX2: b.FillTexcoordsFromAtlasX2Unorm16(View<u32>(out, vertices, stride), View<u32>(out2, vertices, stride), ids, enabled, packed, flipU, flipV); break;
		default: b.FillTexcoordsFromAtlasX2Snorm16(View<u32>(out, vertices, stride), View<u32>(out2, vertices, stride), ids, enabled, packed, flipU, flipV); break;
		}
	}

	// The second frames of the two-frame fills: min(r + 1, last).
	inline std::vector<s32>	NextFrames(const std::vector<s32> &rects, s32 rectangleCount)
	{
		std::vector<s32>	next;
		for (s32 r : rects)
			next.push_back(r + 1 < rectangleCount ? r + 1 : rectangleCount - 1);
		return next;
	}

	// One billboarder per mode for a test's lifetime.
	struct SBillboarderDeleter { void operator()(CBillboarder *b) const { Mem::Delete(b); } };
	typedef std::unique_ptr<CBillboarder, SBillboarderDeleter>	PBillboarder;
	inline PBillboarder	Make(u32 mode) { return PBillboarder(CreateBillboarder(mode)); }
}
