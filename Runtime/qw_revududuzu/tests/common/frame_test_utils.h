// Shared by the coordinate-frame tests: a fixture that puts the process-wide
// frame state back (user frames RUB, global frame 0), and an assertion
// recorder.
#pragma once

#include "ge_coordinate_frame.h"
#include "kr_assert.h"

#include <gtest/gtest.h>

#include <atomic>

namespace GeTest
{
	using namespace Flarewisp;

	inline void	ResetFrames()
	{
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Up, Axis_Backward);
		CCoordinateFrame::SetUserFrame(User_Frame_1, Axis_Right, Axis_Up, Axis_Backward);
	}

	class CFrameTest : public ::testing::Test
	{
	protected:
		void	SetUp() override { ResetFrames(); }
		void	TearDown() override { ResetFrames(); }
	};

	// Counts assertions (answering "skip") while in scope.
	class CScopedAssertCounter
	{
	public:
		CScopedAssertCounter() { s_Count = 0; m_Previous = Assert::Handler(); Assert::SetHandler(&_Count); }
		~CScopedAssertCounter() { Assert::SetHandler(m_Previous); }
		u32		Count() const { return s_Count; }

	private:
		static int	_Count(const char *, const char *, u32, const char *, const char *, const char *) { ++s_Count; return Assert::Action_Skip; }

		static inline std::atomic<u32>	s_Count{ 0 };
		Assert::FHandler				m_Previous;
	};
}
