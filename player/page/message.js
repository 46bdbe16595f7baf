// The text over the video that says the media cannot be played, with the cause beneath it when
// it is known.

const HEADLINE = '无法播放该视频';

// The causes the page can tell apart, as the viewer reads them.
export const CAUSES = Object.freeze({
  // The server has no such media: the file is gone or cannot be read.
  missing: '文件不存在或无法读取',
  // The bytes are no media the player knows: not a protected video, or damaged.
  damaged: '文件不是受保护的视频，或已损坏',
  // A known container whose codecs this system cannot decode.
  codec: '本系统不支持该视频的编码格式',
  // A password-sealed file whose bytes fail their check: damaged or altered since sealing.
  corrupted: '文件已损坏',
  // The stream stopped and could not be resumed.
  cut: '视频流中断，无法继续读取',
  // The position stands after a jump and could not be got going again.
  stalled: '播放停滞，无法继续',
  // A file at an http(s) address that its server does not give (with its status when it
  // refused: remote:403), or that cannot be streamed from there.
  remote: '远程文件无法访问',
  // A file at an http(s) address that was replaced on its server while it played: its stream
  // ended rather than mix the two files.
  changed: '远程文件已更改，请重新打开',
});

const message = document.getElementById('message');
const headline = document.getElementById('message-headline');
const causeLine = document.getElementById('message-cause');

// Shows the headline and, beneath it, `cause` (one of CAUSES, or any text; none when empty).
// A cause already shown stays: the first failure of a playback says most about it, and the
// errors that follow it (the player giving up, the element's own) say less. The program's word
// that the file changed on its server is the exception: the cut it caused may be seen first.
export function showError(cause = '') {
  headline.textContent = HEADLINE;
  if (!message.hidden && causeLine.textContent !== '' && cause !== CAUSES.changed) {
    return;
  }
  show(cause);
}

// Shows `cause` in place of any cause shown: for what is known for certain (the server's word on
// the file) after a guess from the failure itself was shown.
export function showCertainError(cause) {
  headline.textContent = HEADLINE;
  show(cause);
}

function show(cause) {
  causeLine.textContent = String(cause);
  causeLine.hidden = causeLine.textContent === '';
  message.hidden = false;
}

export function clearError() {
  message.hidden = true;
  headline.textContent = '';
  causeLine.textContent = '';
}
