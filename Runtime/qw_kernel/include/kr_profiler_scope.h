// Profiler scopes: every instrumented function holds a static node descriptor
// naming the site and opens a scoped object that reports entering and leaving
// it to the installed profiler. With no profiler installed a scope costs one
// pointer load and null test at each end: no call, no allocation.
//
//   void	CFoo::Bar()
//   {
//   	QW_PROFILE_SCOPE("Bar");                       // colour from the name
//   	QW_PROFILE_SCOPE_COLOR("lock::idle", 1.0f, 0.0f, 0.0f, 0.5f, Profiler::NodeFlag_Idle);
//   	...
//   }
#pragma once

#include <atomic>

#include "kr_types.h"

namespace Flarewisp
{
	namespace Profiler
	{
		enum ENodeFlags : u32
		{
			NodeFlag_Idle = 0x10000000,		// the thread waits in this scope (locks, sleeps, events)
			NodeFlag_CategoryMask = 0x0FFFFFFF,
		};

		struct SNodeDescriptor
		{
			float		m_Color[4];			// red, green, blue, alpha
			u32			m_ColorRGBA;		// bytes in memory: red, green, blue, alpha
			u32			m_ColorABGR;		// bytes in memory: alpha, blue, green, red
			const char	*m_Name;			// not copied
			const char	*m_File;			// not copied
			u32			m_Flags;			// NodeFlag_Idle | category index

			static void	SetupRGBA(SNodeDescriptor *desc, const char *name, const char *file, const float color[4], u32 flags);
			static void	Setup(SNodeDescriptor *desc, const char *name, const char *file, const float color[3], u32 flags);	// alpha 1

			// Helpers for the one-time static initialisation of a site.
			static SNodeDescriptor	Make(const char *name, const char *file, float r, float g, float b, float a, u32 flags);
			static SNodeDescriptor	MakeFromName(const char *name, const char *file, u32 flags);
		};

		struct SColor4 { float m_R, m_G, m_B, m_A; };

		// Every channel in [0.2, 1.0] from the Murmur3 hash of the name, alpha 1.
		SColor4		ColorFromName(const char *name);

		// What a scope talks to. The profiler proper fills the hooks; a scope calls
		// the enter hook only while m_Enabled is set, and the leave hook only when
		// the enter hook accepted, even if profiling was disabled in between.
		struct SScopeProfiler
		{
			std::atomic<bool>	m_Enabled;		// switched by the host while other threads open scopes
			void			*m_User;
			bool			(*m_Enter)(void *user, const SNodeDescriptor *desc);
			void			(*m_Leave)(void *user, const SNodeDescriptor *desc);
			bool			(*m_EnterArg)(void *user, const SNodeDescriptor *desc, u64 arg);
			void			(*m_LeaveArg)(void *user, const SNodeDescriptor *desc, u64 arg);
		};

		namespace Internal
		{
			extern std::atomic<SScopeProfiler*>	g_GlobalProfiler;
		}

		// The installed profiler or null; read at every scope. Acquire pairs with the
		// release in SetGlobalProfiler so a thread that sees the pointer also sees
		// the hooks it points to (a plain load on x86).
		QW_FORCEINLINE SScopeProfiler	*GlobalProfiler() { return Internal::g_GlobalProfiler.load(std::memory_order_acquire); }
		// Install point of the profiler (null uninstalls). Scopes opened before keep
		// the profiler they entered with.
		void			SetGlobalProfiler(SScopeProfiler *profiler);

		class CScopedProfile : public CNonCopyable
		{
		public:
			QW_FORCEINLINE CScopedProfile(const SNodeDescriptor *desc, bool enabled = true) { Enter(this, GlobalProfiler(), desc, enabled); }
			QW_FORCEINLINE ~CScopedProfile() { Leave(this); }

			static QW_FORCEINLINE void	Enter(CScopedProfile *scope, SScopeProfiler *profiler, const SNodeDescriptor *desc, bool enabled)
			{
				scope->m_Profiler = nullptr;
				scope->m_Desc = desc;
				if (QW_UNLIKELY(profiler != nullptr) && profiler->m_Enabled.load(std::memory_order_relaxed) && enabled)
				{
					if (profiler->m_Enter(profiler->m_User, desc))
						scope->m_Profiler = profiler;
				}
			}

			static QW_FORCEINLINE void	Leave(CScopedProfile *scope)
			{
				SScopeProfiler	*profiler = scope->m_Profiler;
				if (QW_UNLIKELY(profiler != nullptr))
					profiler->m_Leave(profiler->m_User, scope->m_Desc);
			}

		private:
			SScopeProfiler			*m_Profiler;
			const SNodeDescriptor	*m_Desc;
		};

		class CScopedProfileArg : public CNonCopyable
		{
		public:
			QW_FORCEINLINE CScopedProfileArg(const SNodeDescriptor *desc, u64 arg, bool enabled = true) { Enter(this, GlobalProfiler(), desc, enabled, arg); }
			QW_FORCEINLINE ~CScopedProfileArg() { Leave(this); }

			static QW_FORCEINLINE void	Enter(CScopedProfileArg *scope, SScopeProfiler *profiler, const SNodeDescriptor *desc, bool enabled, u64 arg)
			{
				scope->m_Profiler = nullptr;
				scope->m_Desc = desc;
				scope->m_Arg = arg;
				if (QW_UNLIKELY(profiler != nullptr) && profiler->m_Enabled.load(std::memory_order_relaxed) && enabled)
				{
					if (profiler->m_EnterArg(profiler->m_User, desc, arg))
						scope->m_Profiler = profiler;
				}
			}

			static QW_FORCEINLINE void	Leave(CScopedProfileArg *scope)
			{
				SScopeProfiler	*profiler = scope->m_Profiler;
				if (QW_UNLIKELY(profiler != nullptr))
					profiler->m_LeaveArg(profiler->m_User, scope->m_Desc, scope->m_Arg);
			}

		private:
			SScopeProfiler			*m_Profiler;
			const SNodeDescriptor	*m_Desc;
			u64						m_Arg;
		};
	}
}

#define QW_PROFILE_CONCAT_(a, b)	a##b
#define QW_PROFILE_CONCAT(a, b)		QW_PROFILE_CONCAT_(a, b)

// A scope named `name` (a literal), coloured from its name.
#define QW_PROFILE_SCOPE(name)																							\
	static const ::Flarewisp::Profiler::SNodeDescriptor	QW_PROFILE_CONCAT(_qwProfNode, __LINE__) =						\
		::Flarewisp::Profiler::SNodeDescriptor::MakeFromName(name, __FILE__, 0);										\
	::Flarewisp::Profiler::CScopedProfile	QW_PROFILE_CONCAT(_qwProfScope, __LINE__)(&QW_PROFILE_CONCAT(_qwProfNode, __LINE__))

// A scope with an explicit colour and flags; `enabled` lets hot sites (spin locks) pass a switch.
#define QW_PROFILE_SCOPE_EX(name, r, g, b, a, flags, enabled)															\
	static const ::Flarewisp::Profiler::SNodeDescriptor	QW_PROFILE_CONCAT(_qwProfNode, __LINE__) =						\
		::Flarewisp::Profiler::SNodeDescriptor::Make(name, __FILE__, r, g, b, a, flags);								\
	::Flarewisp::Profiler::CScopedProfile	QW_PROFILE_CONCAT(_qwProfScope, __LINE__)(&QW_PROFILE_CONCAT(_qwProfNode, __LINE__), enabled)

#define QW_PROFILE_SCOPE_COLOR(name, r, g, b, a, flags)	QW_PROFILE_SCOPE_EX(name, r, g, b, a, flags, true)

// A scope that hands a u64 argument to the profiler.
#define QW_PROFILE_SCOPE_ARG(name, arg)																					\
	static const ::Flarewisp::Profiler::SNodeDescriptor	QW_PROFILE_CONCAT(_qwProfNode, __LINE__) =						\
		::Flarewisp::Profiler::SNodeDescriptor::MakeFromName(name, __FILE__, 0);										\
	::Flarewisp::Profiler::CScopedProfileArg	QW_PROFILE_CONCAT(_qwProfScope, __LINE__)(&QW_PROFILE_CONCAT(_qwProfNode, __LINE__), (arg))

// Standard colours of waiting sites.
#define QW_PROFILE_SCOPE_LOCK_IDLE(name)	QW_PROFILE_SCOPE_COLOR(name, 1.0f, 0.0f, 0.0f, 0.5f, ::Flarewisp::Profiler::NodeFlag_Idle)
#define QW_PROFILE_SCOPE_SPIN_IDLE(name, enabled)	QW_PROFILE_SCOPE_EX(name, 1.0f, 0.0f, 0.0f, 1.0f, ::Flarewisp::Profiler::NodeFlag_Idle, enabled)
#define QW_PROFILE_SCOPE_WAIT_IDLE(name)	QW_PROFILE_SCOPE_COLOR(name, 0.0f, 0.2f, 0.6f, 0.5f, ::Flarewisp::Profiler::NodeFlag_Idle)
