// Stand-in declaration groups for the particle compiler context tests: each
// slot records its call; one slot can be made to fail, and one to mark the
// shared context out of date once, as a change arriving while the context is
// built. The real groups come back at the end of the scope.
#pragma once
#include "ps_particle_compiler_context.h"
#include "ps_particles_internals.h"

#include <atomic>
#include <vector>

namespace QwParticlesTest
{
	using namespace Flarewisp;

	class CStandInGroups
	{
	public:
		CStandInGroups()
		{
			s_Self = this;
			for (u32 g = 0; g < ParticleScript::DeclarationGroup__Count; ++g)
				m_Saved[g] = ParticleScript::SetDeclarationGroup(g, kDeclare[g]);
		}
		~CStandInGroups()
		{
			for (u32 g = 0; g < ParticleScript::DeclarationGroup__Count; ++g)
				ParticleScript::SetDeclarationGroup(g, m_Saved[g]);
			s_Self = nullptr;
		}

		std::vector<u32>		m_Calls;		// set-ups run on one thread at a time
		std::atomic<u32>		m_FailingGroup{ ~0u };
		std::atomic<u32>		m_InvalidatingGroup{ ~0u };		// once, then cleared

	private:
		template<u32 _Group>
		static bool	Declare(SCompilerEnvironment &)
		{
			s_Self->m_Calls.push_back(_Group);
			u32	invalidating = _Group;
			if (s_Self->m_InvalidatingGroup.compare_exchange_strong(invalidating, ~0u))
				CParticlesInternals::_InvalidateSharedSymbols();
			return s_Self->m_FailingGroup.load() != _Group;
		}
		template<u32... _G>
		struct STable { static constexpr ParticleScript::FDeclarationGroup	kTable[] = { &Declare<_G>... }; };
		static constexpr const ParticleScript::FDeclarationGroup	*kDeclare = STable<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13>::kTable;

		inline static CStandInGroups	*s_Self = nullptr;
		ParticleScript::FDeclarationGroup	m_Saved[ParticleScript::DeclarationGroup__Count] = {};
	};
}
