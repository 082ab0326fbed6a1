// The compiler library booted (with the base objects below it) for the
// lifetime of a scope.
#pragma once

#include "cp_compiler.h"

#include "hbo_module.h"

namespace QwCompilerTest
{
	class CCompilerScope
	{
	public:
		CCompilerScope()
		{
			m_BaseObjects = Flarewisp::BaseObject::Startup(Flarewisp::CQWBaseObject::Config());
			m_Ok = m_BaseObjects && Flarewisp::CQWCompiler::Startup(Flarewisp::CQWCompilerBase::Config());
		}
		~CCompilerScope()
		{
			if (m_Ok)
				Flarewisp::CQWCompiler::Shutdown();
			if (m_BaseObjects)
				Flarewisp::BaseObject::Shutdown();
		}
		bool	m_Ok = false;
		bool	m_BaseObjects = false;
	};
}
