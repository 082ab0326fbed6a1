// The skinning jobs and their pools, shared by the skinner and the helper's
// start-up.
#pragma once

#include "pt_skinning.h"
#include "kr_job_pool.h"

namespace Flarewisp
{
	// Skins one range of a request on a worker.
	class CSkinJob : public CAsynchronousPooledJob
	{
	public:
		CAABB			m_Bounds;		// of the positions it wrote; the empty box without positions output
		SSkinnerInput	m_Input;

		// Runs the callbacks, the driver and the renormalisation on m_Input's range.
		void	_SkinRange();

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
	};

	// Runs after every job of its request: merges their bounds, calls the
	// completion callback and triggers the skinner's event.
	class CSkinMergeJob : public CAsynchronousPooledJob
	{
	public:
		CAABB						m_Bounds;
		TArray<TRefPtr<CSkinJob>>	m_Jobs;
		CEvent						*m_DoneEvent = nullptr;
		SSkinnerInput				m_Input;		// the request fields only

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
	};

	typedef TJobPool<CSkinJob, 128>		CSkinJobPool;
	typedef TJobPool<CSkinMergeJob, 16>	CSkinMergeJobPool;

	namespace SkinningInternal
	{
		// Null while the skinning is stopped.
		CSkinJobPool		*SkinJobPool();
		CSkinMergeJobPool	*MergeJobPool();

		// The box that merges to nothing.
		CAABB	EmptyBounds();
	}
}
