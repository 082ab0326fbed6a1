// Feature descriptions for the performance monitor: each kernel feature that
// costs time when it is compiled in (memory debugging, checked iterators,
// debug asserts, ...) describes itself with a state, a weight and texts. The
// modules that own them register them with Profiler::RegisterMonitorSource
// while they are up; tools read the list to tell what a build pays for.
#pragma once

#include "kr_string.h"

namespace Flarewisp
{
	class CPerfFlagsMonitorSource
	{
	public:
		virtual ~CPerfFlagsMonitorSource() {}

		virtual u32			Query() const { return 0; }
		virtual bool		State() const = 0;
		bool				StateOrOff() const { return State(); }
		bool				NotState() const { return !State(); }
		virtual float		Weight() const = 0;
		virtual const char	*LogClass() const = 0;
		virtual const char	*ShortName() const = 0;
		virtual CString		Description() const = 0;
	};

	// A description whose answers are fixed when it is built; the kernel's
	// sources are static objects of its named subclasses.
	class CFixedFlagsMonitorSource : public CPerfFlagsMonitorSource
	{
	public:
		constexpr CFixedFlagsMonitorSource(bool state, float weight, const char *logClass, const char *shortName, const char *description)
		:	m_State(state), m_Weight(weight), m_LogClass(logClass), m_ShortName(shortName), m_Description(description) {}

		bool		State() const override { return m_State; }
		float		Weight() const override { return m_Weight; }
		const char	*LogClass() const override { return m_LogClass; }
		const char	*ShortName() const override { return m_ShortName; }
		CString		Description() const override { return CString(m_Description); }

	private:
		bool		m_State;
		float		m_Weight;
		const char	*m_LogClass;
		const char	*m_ShortName;
		const char	*m_Description;
	};

	// Registers a set of sources while a module is up; a source that cannot be
	// listed is left out (the list is informative, never a reason to fail).
	void	RegisterMonitorSources(CPerfFlagsMonitorSource *const *sources, u32 count);
	void	UnregisterMonitorSources(CPerfFlagsMonitorSource *const *sources, u32 count);
}
