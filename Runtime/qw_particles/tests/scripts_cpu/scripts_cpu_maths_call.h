// Calls a maths function the way the VM does: through the call stub of its
// entry in the maths table, with one view record per stream slot (the result
// view first).
#pragma once

#include "ps_scripts_cpu_maths.h"

#include "cp_cpu_bindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace QwMathsTest
{
	using namespace Flarewisp;

	inline const ParticleScript::CPU::SFunctionEntry	*MathsEntry(const char *name)
	{
		for (const ParticleScript::CPU::SFunctionEntry &e : ParticleScript::CPU::MathsFunctionEntries())
			if (strcmp(e.m_Name, name) == 0)
				return &e;
		return nullptr;
	}

	// A view record over `count` elements of `stride` bytes.
	inline Compiler::SCPUStreamView	View(const void *data, u32 count, u32 stride)
	{
		Compiler::SCPUStreamView	v;
		v.m_Data = const_cast<void*>(data);
		v.m_Count = count;
		v.m_Stride = stride;
		return v;
	}

	// False when the name is not in the table.
	inline bool	CallMaths(const char *name, std::initializer_list<Compiler::SCPUStreamView> views)
	{
		const ParticleScript::CPU::SFunctionEntry	*e = MathsEntry(name);
		if (e == nullptr || views.size() > 8)
			return false;
		Compiler::SCPUStreamView	records[8];
		void						*slots[8];
		u32							n = 0;
		for (const Compiler::SCPUStreamView &v : views)
		{
			records[n] = v;
			slots[n] = &records[n];
			++n;
		}
		reinterpret_cast<Compiler::FCPUCallStub>(e->m_Binding.m_CallStub)(slots, n, e->m_Binding.m_Function, nullptr);
		return true;
	}
}
