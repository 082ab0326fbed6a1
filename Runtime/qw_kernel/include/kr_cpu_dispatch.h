// CPU::CDispatchTable: the one place where code with variants per instruction
// set learns which variant to run.
//
// A family of kernels keeps its function pointers in a table of its own and
// registers that table once, with a select function that fills the pointers
// from the capabilities:
//
//   void	SelectBulkKernels(const CPU::CCaps *caps);	// null: the baseline variants
//   CPU::CDispatchTable	g_BulkDispatch(&SelectBulkKernels);
//
// Select is called
// - when "Kernel|CapsCpu" starts (or at registration, when it is already up),
// - from the capabilities' features-changed delegate, each time
//   CCaps::SetEnabledFeatures notifies (a host masking features reaches every
//   registered table that way),
// - with null when "Kernel|CapsCpu" stops, so that a table never keeps a
//   variant chosen from a record that is gone.
// Before the kernel starts, a table holds the pointers it was initialised
// with, which must be its baseline (SSE2) variants.
//
// Select reads the capabilities only (UseAVX2Path(), UseAVXPath(),
// UseF16C(), HasFeature()), never the processor. Kernels may run on other
// threads while a table is refilled: keep the pointers in relaxed atomics.
// Tables are registered during static initialisation or plug-in loading and
// unregistered when destroyed.
#pragma once

#include "kr_caps_cpu.h"

namespace Flarewisp
{
	namespace CPU
	{
		class CDispatchTable : public CNonCopyable
		{
		public:
			typedef void	(*CbSelect)(const CCaps *caps);

			explicit CDispatchTable(CbSelect select);
			~CDispatchTable();

			// Fills the table from the current capabilities (null before the kernel starts).
			void	Refresh() const;

		private:
			friend struct SDispatchTables;

			void	_OnFeaturesChanged(const CCaps &caps) { m_Select(&caps); }

			CbSelect		m_Select;
			CDispatchTable	*m_Next = nullptr;
			CCaps			*m_BoundTo = nullptr;	// the record whose delegate list holds this table
		};

		namespace Internal
		{
			// Called by "Kernel|CapsCpu": after its record is published, and before it is withdrawn.
			void	BindDispatchTables(CCaps *caps);
			void	UnbindDispatchTables();
		}
	}
}
