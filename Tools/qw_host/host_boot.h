// The host's runtime: every library started in boot order (kernel, base
// objects, engine utilities, compiler, imaging, revududuzu, particles,
// particles toolbox, render helpers), the CPU VM plug-in loaded once they are
// up and the baker's classes registered last, as in the editor's start-up.
// Stop undoes it the other way. The host's main and its benchmarks boot
// through it.
#pragma once

#include "kr_boot.h"
#include "kr_kernel.h"
#include "hbo_module.h"
#include "eu_engine_utils.h"
#include "cp_compiler.h"
#include "im_imaging.h"
#include "ge_revududuzu.h"
#include "ps_particles.h"
#include "rh_render_helpers.h"

#include <cstdio>

namespace Flarewisp
{
	class CCompilerBackendCPU_VM;
}

namespace QwHost
{
	using namespace Flarewisp;

	struct SBootOptions
	{
		bool	m_VerboseBoot = true;		// the kernel's boot log
		bool	m_LogFile = false;			// the default HTML log file as well as the console
		bool	m_Console = true;			// log lines on the console (without the file: no log at all when false)
	};

	class CHostRuntime : public CNonCopyable
	{
	public:
		CHostRuntime();
		~CHostRuntime();		// stops what is still started, reporting on stderr

		// False when a library or the plug-in fails to start, or the host's
		// static build configuration is not the kernel's; the reason is on
		// `errors`. What did start is stopped by Stop (or the destructor).
		bool	Start(const SBootOptions &options, FILE *errors);
		// False when a library fails to stop.
		bool	Stop(FILE *errors);

	private:
		// The libraries' configurations live as long as the table that points at them.
		CQWKernelBase::Config			m_Kernel;
		CQWBaseObject::Config			m_BaseObject;
		CQWEngineUtilsBase::Config		m_EngineUtils;
		CQWCompilerBase::Config			m_Compiler;
		CQWImagingBase::Config			m_Imaging;
		CQWRevududuzuBase::Config		m_Revududuzu;
		CQWParticlesBase::Config		m_Particles;
		CQWRenderHelpersBase::Config	m_RenderHelpers;	// the pools' default pre-warm counts
		SLibrary						m_Libraries[9];
		int								m_Started = 0;
		CCompilerBackendCPU_VM			*m_CpuVM = nullptr;
		bool							m_BakerClasses = false;
	};
}
