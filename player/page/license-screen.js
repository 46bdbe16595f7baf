// A licensed lesson that no licence here lets play: why, in the viewer's words, and what to do,
// where the picture would be. When the seller needs this machine's 机器码 (no licence, or one
// for another machine) it is shown with a button that copies it. The same box shows the
// 机器码 alone when the menu's 本机机器码 asks the host for it. Nothing is asked of the host
// from here: the player's keys and the list stay the player's, so the rest of the course is
// within reach. The host shows it with window.showLicense(name, cause, detail, code) or
// window.showMachineCode(code); the next media takes its place.
import {video} from './media-element.js';
import {hideRecent} from './recent.js';

// Longest name, detail and code shown, in characters.
const MAX_NAME_CHARS = 300;
const MAX_DETAIL_CHARS = 64;
const MAX_CODE_CHARS = 200;
// How long the button says the code was copied.
const COPIED_MS = 2000;

// Per cause: the headline, what to do ({detail} is the host's date), whether the 机器码 helps.
export const LICENSE_CAUSES = Object.freeze({
  notfound: {
    headline: '未找到授权',
    advice: '请把下面的本机机器码发给卖家。收到授权文件后，把它拖到本窗口，' +
        '或用“打开文件”打开，也可以放在课程文件夹里。',
    code: true,
  },
  othermachine: {
    headline: '授权不属于本机',
    advice: '这份授权是发给另一台电脑的。请把下面的本机机器码发给卖家，换一份本机的授权。',
    code: true,
  },
  expired:
      {headline: '授权已过期', advice: '授权已于 {detail} 到期，请联系卖家续期。', code: false},
  notyet: {headline: '授权尚未生效', advice: '授权从 {detail} 起才能播放。', code: false},
  playsused: {
    headline: '播放次数已用完',
    advice: '这份授权允许的播放次数已经用完，请联系卖家。',
    code: false
  },
  clockback: {
    headline: '系统时间被调回',
    advice: '本机时间比上次播放时早了一天以上。请把系统时间改回正确的时间后再播放。',
    code: false,
  },
  damaged: {
    headline: '授权已损坏或被修改',
    advice: '授权文件无法通过校验，请向卖家重新索取授权文件。',
    code: false,
  },
});

const player = document.getElementById('player');
const box = document.getElementById('license');
const nameLine = document.getElementById('license-name');
const headline = document.getElementById('license-headline');
const advice = document.getElementById('license-advice');
const codeBlock = document.getElementById('license-code-block');
const codeLine = document.getElementById('license-code');
const copyButton = document.getElementById('license-copy');

let copiedTimer = 0;

export function isLicenseShown() { return !box.hidden; }

export function hideLicense() { box.hidden = true; }

function showCode(code) {
  codeLine.textContent = String(code ?? '').slice(0, MAX_CODE_CHARS);
  codeBlock.hidden = codeLine.textContent === '';
  copyButton.textContent = '复制';
}

function show() {
  hideRecent();
  box.hidden = false;
  player.focus();
}

// Shows why the lesson named name does not play; an unknown cause reads as no licence found.
export function showLicense(name, cause, detail = '', code = '') {
  const words = LICENSE_CAUSES[cause] ?? LICENSE_CAUSES.notfound;
  nameLine.textContent = String(name ?? '').slice(0, MAX_NAME_CHARS);
  nameLine.hidden = nameLine.textContent === '';
  headline.textContent = words.headline;
  advice.textContent =
      words.advice.replace('{detail}', String(detail ?? '').slice(0, MAX_DETAIL_CHARS));
  showCode(words.code ? code : '');
  show();
}

// Shows this machine's 机器码 alone, for the viewer to send to a seller.
export function showMachineCode(code) {
  nameLine.hidden = true;
  headline.textContent = '本机机器码';
  advice.textContent = code ? '购买课程时，请把它发给卖家。' : '无法生成本机机器码。';
  showCode(code);
  show();
}

// The clipboard's own interface where the engine gives it; else the selection copied.
async function copyCode(event) {
  event.preventDefault();
  const code = codeLine.textContent;
  let copied = false;
  try {
    await navigator.clipboard.writeText(code);
    copied = true;
  } catch {
    const range = document.createRange();
    range.selectNodeContents(codeLine);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    copied = document.execCommand('copy');
  }
  copyButton.textContent = copied ? '已复制' : '请手动选中复制';
  clearTimeout(copiedTimer);
  copiedTimer = setTimeout(() => {
    copyButton.textContent = '复制';
  }, COPIED_MS);
  player.focus();
}

export function startLicenseScreen() {
  copyButton.addEventListener('click', copyCode);
  video.addEventListener('loadstart', hideLicense);
  window.showLicense = function(
      name, cause, detail, code) { showLicense(name, cause, detail, code); };
  window.showMachineCode = function(code) { showMachineCode(code); };
  window.hideLicense = hideLicense;
}
