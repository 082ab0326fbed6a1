// The skin job's range (callbacks, driver, renormalisation) and the merge job.
#include "skinning_jobs.h"

#include "mt_array_transforms.h"

#include <float.h>

namespace Flarewisp
{
	namespace SkinningInternal
	{
		// Minimum above maximum: the first finite point compared with it replaces both ends.
		CAABB	EmptyBounds()
		{
			return CAABB(CFloat3(FLT_MAX), CFloat3(-FLT_MAX));
		}
	}

	// Takes over the views, flags and callbacks but clears what belongs to a single job. Callers
	// set the palette and the range afterwards.
	void	SSkinnerInput::CopyRequest(const SSkinnerInput &other)
	{
		*this = other;
		m_SkinMatrices = nullptr;
		m_BoundsMin = nullptr;
		m_BoundsMax = nullptr;
		m_VertexStart = 0;
		m_VertexCount = 0;
	}

	void	CSkinJob::_VirtualLaunch(Threads::SThreadContext &)
	{
		_SkinRange();
	}

	void	CSkinJob::_SkinRange()
	{
		SSkinnerInput	&in = m_Input;
		const u32		s = in.m_VertexStart;
		const u32		n = in.m_VertexCount;
		if (!in.m_PreSkinCallback.Empty())
			in.m_PreSkinCallback(s, n, in);

		// The driver writes four floats with an aligned store, hence the alignment and the fourth
		// lane. The pointers are cleared after the call, as these locals end with the method.
		alignas(16) CFloat4	boundsMin(0.0f);
		alignas(16) CFloat4	boundsMax(0.0f);
		in.m_BoundsMin = &boundsMin;
		in.m_BoundsMax = &boundsMax;
		CSkinningHelper::s_Skinners[CSkinningHelper::SkinnerIndex(in)](in);
		in.m_BoundsMin = nullptr;
		in.m_BoundsMax = nullptr;

		const bool	positions = in.m_InPositions.Data() != nullptr && in.m_InPositions.Count() != 0 && in.m_OutPositions.Data() != nullptr && in.m_OutPositions.Count() != 0;
		// A recycled job must not report the bounds of its previous request.
		m_Bounds = positions ? CAABB(boundsMin.xyzRef(), boundsMax.xyzRef()) : SkinningInternal::EmptyBounds();

		// A weighted sum of matrices does not keep unit length, so directions are normalised again
		// unless the request opts out.
		if ((in.m_Flags & SkinnerFlag_NoRenormalize) == 0 && n != 0)
		{
			if (in.m_InNormals.Data() != nullptr && in.m_InNormals.Count() != 0 && in.m_OutNormals.Data() != nullptr && in.m_OutNormals.Count() != 0)
			{
				const u32	stride = in.m_OutNormals.Stride();
				u8			*first = reinterpret_cast<u8*>(in.m_OutNormals.Data()) + u64(s) * stride;
				if (stride == 16)
					SIMD::FastNormalize3(reinterpret_cast<const CFloat4*>(first), reinterpret_cast<CFloat4*>(first), n);
				else
					SIMD::FastNormalize3(first, stride, first, stride, n);
			}
			if (in.m_InTangents.Data() != nullptr && in.m_InTangents.Count() != 0 && in.m_OutTangents.Data() != nullptr && in.m_OutTangents.Count() != 0)
			{
				// The strided routine writes x, y, z only: the handedness in w stays.
				const u32	stride = in.m_OutTangents.Stride();
				u8			*first = reinterpret_cast<u8*>(in.m_OutTangents.Data()) + u64(s) * stride;
				SIMD::FastNormalize3(first, stride, first, stride, n);
			}
		}
		// Comes after the renormalisation, so the callback sees the final values of the range.
		if (!in.m_PostSkinCallback.Empty())
			in.m_PostSkinCallback(s, n, in);
	}

	void	CSkinMergeJob::_VirtualLaunch(Threads::SThreadContext &)
	{
		// Without jobs the box stays empty, which is what a request that got none reports.
		CAABB	bounds = SkinningInternal::EmptyBounds();
		for (const TRefPtr<CSkinJob> &job : m_Jobs)
		{
			for (u32 c = 0; c < 3; ++c)
			{
				bounds.m_Min[c] = job->m_Bounds.m_Min[c] < bounds.m_Min[c] ? job->m_Bounds.m_Min[c] : bounds.m_Min[c];
				bounds.m_Max[c] = job->m_Bounds.m_Max[c] > bounds.m_Max[c] ? job->m_Bounds.m_Max[c] : bounds.m_Max[c];
			}
		}
		m_Bounds = bounds;
		// Lets go of the skin jobs before the callback, so they need not wait for it to be
		// reusable.
		m_Jobs.Clear();
		// Called before the event is triggered, so a successful wait means that the callback has
		// returned.
		if (!m_Input.m_SkinCompleteCallback.Empty())
			m_Input.m_SkinCompleteCallback(m_Input);
		if (m_DoneEvent != nullptr)
		{
			// The field is cleared before the trigger: once the event fires, the waiting thread
			// may drop its reference and this job must not be touched any more.
			CEvent	*event = m_DoneEvent;
			m_DoneEvent = nullptr;
			event->Trigger();
		}
	}
}
